/*
 * Deletes one account's entries from the credential store, collecting failures instead of stopping
 * at the first. The saved profile is read at the start, because its email is one source of the
 * spellings to clean up, and it is deleted at the end, only if it names this account. An empty
 * answer means that nothing failed.
 */
#include "session/local_account_entries.hpp"

#include <fmt/format.h>

#include "session/account_password.hpp"
#include "session/account_spellings.hpp"
#include "session/agent_entries.hpp"
#include "session/credential_entry.hpp"
#include "session/profile.hpp"
#include "session/token_cache.hpp"

namespace korvella::session {
namespace {

void note_failure(Result<void> removed, std::vector<CliError>& failures) {
  if (!removed) failures.push_back(std::move(removed).error());
}

}  // namespace

std::vector<CliError> forget_account_locally(platform::CredentialStore& store, std::string_view email,
                                             std::span<const std::string> agent_ids) {
  std::vector<CliError> failures;
  const std::optional<Profile> profile = load_profile(store);
  std::optional<std::string_view> saved;
  // A view into `profile`, which must therefore stay alive and unchanged until the last use of
  // `saved`.
  if (profile) saved = profile->email;
  // The account's entries under every spelling of its email it logged in with.
  const AccountSpellings spellings = account_spellings(store, email, saved);
  // A failed listing is only noted: the spellings that are known are still cleaned up below.
  if (spellings.unlisted) {
    failures.push_back(CliError::config(fmt::format(
        "the entries of other spellings of {} could not be listed: {}", email, spellings.unlisted->message)));
  }
  for (const std::string& spelling : spellings.emails) {
    note_failure(clear_token_cache(store, spelling), failures);
    if (auto removed = CredentialEntry(store, k_password_service, spelling).remove(); !removed)
      failures.push_back(CliError::config("stored password delete failed: " + removed.error().text));
    // Agent entries are keyed by spelling as well as id. Two spellings and three agents make 2 x
    // (1 + 1 + 2 x 3) = 16 removal calls, each adding at most one failure.
    for (const std::string& agent_id : agent_ids) {
      note_failure(delete_agent_key(store, spelling, agent_id), failures);
      note_failure(delete_agent_token(store, spelling, agent_id), failures);
    }
  }
  // The profile names the current account, which may be another one by now.
  if (saved && same_account_email(*saved, email)) note_failure(clear_profile(store), failures);
  return failures;
}

}  // namespace korvella::session
