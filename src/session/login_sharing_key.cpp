/*
 * Publishes a missing sharing key over the caller's open session and hands a failure back as a
 * plain value, which the second function turns into one line for the user. A login can so go on
 * after it.
 */
#include "session/login_sharing_key.hpp"

#include <fmt/format.h>

#include "endpoints/sharing_identity.hpp"
#include "session/token_session.hpp"

namespace korvella::session {

std::optional<CliError> publish_sharing_key_after_login(Session& session) {
  TokenSessionOf tokens(session);
  auto published = endpoints::publish_missing_sharing_key(tokens, session.dek, session.key_material);
  // None means success here, the reverse of a Result.
  if (published) return std::nullopt;
  return std::move(published).error();
}

std::string sharing_key_failure_line(const CliError& cause) {
  return fmt::format(
      "korvella: could not publish this account's sharing key ({}); others cannot share with it until a later "
      "login or share publishes it",
      cause.display());
}

}  // namespace korvella::session
