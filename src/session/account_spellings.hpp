#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.hpp"

// One account can reach this machine under several spellings of its email
// ("ada@x", "Ada@X", " ada@x"): a login keeps its entries under the email as
// it was given, while the service and the note of the account's identity take
// every spelling as the one account.
namespace korvella::session {

// Whether two emails name one account: the same once trimmed of white space,
// ASCII letters lowered.
bool same_account_email(std::string_view a, std::string_view b);

struct AccountSpellings {
  std::vector<std::string> emails;  // the one asked for first, each once
  // Why the store could not list its entries; `emails` then holds only the
  // spellings known without it.
  std::optional<platform::StoreError> unlisted;
};

// The spellings of `email`'s account this store may hold a password or a
// token cache under: `email` itself, its trimmed and lowered form, `saved`
// (the saved profile's email) when it is the same account, and every such
// spelling the store lists for those entries. A store that finds an entry
// only by its names lists those it recorded; the others are found only as
// the first three.
AccountSpellings account_spellings(platform::CredentialStore& store, std::string_view email,
                                   std::optional<std::string_view> saved);

}  // namespace korvella::session
