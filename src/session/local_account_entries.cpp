#include "session/local_account_entries.hpp"

#include "session/account_password.hpp"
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
  note_failure(clear_token_cache(store, email), failures);
  if (auto removed = CredentialEntry(store, k_password_service, email).remove(); !removed)
    failures.push_back(CliError::config("stored password delete failed: " + removed.error().text));
  // The profile names the current account, which may be another one by now.
  if (const auto profile = load_profile(store); profile && profile->email == email)
    note_failure(clear_profile(store), failures);
  for (const std::string& agent_id : agent_ids) {
    note_failure(delete_agent_key(store, email, agent_id), failures);
    note_failure(delete_agent_token(store, email, agent_id), failures);
  }
  return failures;
}

}  // namespace korvella::session
