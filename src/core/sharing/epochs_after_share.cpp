/*
 * Takes a fresh share's result, lists the resource's key epochs once more and turns an epoch above
 * the one the share sealed into a refusal. The names and the repair command are put together
 * before the request, since the failed-listing message and the newer-epoch message both use them.
 * The grant already exists at this point, and neither branch undoes it.
 */
#include "core/sharing/epochs_after_share.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

std::optional<CliError> epoch_made_while_sharing(session::Session& session, const nlohmann::json& shared) {
  const std::string kind = shared.value("resourceKind", "");
  const std::string resource_id = shared.value("resourceId", "");
  if (kind != "project" && kind != "task") return std::nullopt;
  // A result without an epoch counts as sealed at 0, so a listed epoch of 1 or more is then
  // reported.
  const std::int64_t sealed = shared.value("keyEpoch", std::int64_t{0});
  const std::string grant_id = shared.value("id", "");
  const std::string agent = shared.value("memberAgentId", "");
  // The type is checked first because value() throws on a key that holds JSON null instead of
  // giving the default.
  const std::string email = shared.contains("memberEmail") && shared["memberEmail"].is_string()
                                ? shared["memberEmail"].get<std::string>()
                                : std::string();
  const std::string whom = agent.empty() ? email : fmt::format("--member-agent {}", agent);
  const std::string named = agent.empty() ? email : fmt::format("agent {}", agent);
  const std::string again =
      fmt::format("`korvella share revoke {}`, then `korvella share {} {} {} --role {}`", grant_id, kind,
                  resource_id, whom, shared.value("role", ""));
  // The owner's own copies: an organization project's door staged for an
  // epoch the project has not reached is no epoch of it.
  session::TokenSessionOf tokens(session);
  const auto epochs =
      endpoints::list_resource_key_epochs(tokens, resource_id, kind == "project" ? "Project" : "Task");
  if (!epochs) {
    return CliError::refused(
        fmt::format("the grant is made, but the epochs of {} {} could not be read once more ({}), so whether "
                    "one was made "
                    "while this share ran is not known; `korvella share grants` and the command that "
                    "advanced it, if any, "
                    "tell: if that command names {} as left out, {}, gives them every epoch",
                    kind, resource_id, epochs.error().display(), named, again));
  }
  // -1 means none found yet. The loop keeps the lowest epoch above the sealed one: sealed at 3
  // with 2, 5 and 4 listed, it takes 5, then 4.
  std::int64_t newer = -1;
  for (const auto& record : epochs->epochs)
    if (record.key_epoch > sealed && (newer < 0 || record.key_epoch < newer)) newer = record.key_epoch;
  if (newer < 0) return std::nullopt;
  return CliError::refused(fmt::format(
      "epoch {} of {} was made while this share ran: if the command that made it names {} as left out, "
      "{}, gives them every epoch",
      newer, resource_id, named, again));
}

}  // namespace korvella::core::sharing
