/*
 * Collects the email spellings under which one account may have entries, starting with those known
 * without the store and then adding matches from the password and token cache listings. Emails are
 * compared in folded form but kept as found, because entries are looked up by exact text.
 */
#include "session/account_spellings.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "session/account_password.hpp"
#include "session/token_cache.hpp"

namespace korvella::session {
namespace {

void add_once(std::vector<std::string>& emails, std::string_view email) {
  if (std::ranges::find(emails, email) == emails.end()) emails.emplace_back(email);
}

}  // namespace

bool same_account_email(std::string_view a, std::string_view b) {
  return ascii_lowercase(trim_white_space(a)) == ascii_lowercase(trim_white_space(b));
}

AccountSpellings account_spellings(platform::CredentialStore& store, std::string_view email,
                                   std::optional<std::string_view> saved) {
  AccountSpellings found;
  add_once(found.emails, email);
  // For " Ada@X" this adds "ada@x"; for "ada@x" it adds nothing.
  add_once(found.emails, ascii_lowercase(trim_white_space(email)));
  if (saved && same_account_email(*saved, email)) add_once(found.emails, *saved);
  // The token cache's chunks ("{email}#{n}") are no spelling: they go with their count.
  for (const std::string_view service : {k_password_service, k_token_cache_service}) {
    auto users = store.users(service);
    if (!users) {
      found.unlisted = std::move(users).error();
      // Matches already taken from the first service stay in the list when the second listing
      // fails.
      return found;
    }
    for (const std::string& user : *users) {
      if (same_account_email(user, email)) add_once(found.emails, user);
    }
  }
  return found;
}

}  // namespace korvella::session
