#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.hpp"
#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// Public read-only links of a shared task. The task key travels to the
// service wrapped under a fresh fragment key, and the fragment key only in the
// part of the link after "#", which browsers never send.
namespace korvella::core::sharing {

inline constexpr std::string_view k_share_link_note =
    "Wraps the task's resource key under a fresh random fragment key (the key never reaches the server) and "
    "returns a public read-only link URL. The task must already be shared.";
inline constexpr std::string_view k_revoke_link_note =
    "Revokes this public link; anyone holding its URL loses access. It cannot be restored.";
inline constexpr std::string_view k_no_task_key_for_link =
    "this task has no resource key yet \u2014 share it once (e.g. `share task <id> --member-agent <id>`) before "
    "minting a public link";

struct ShareLinkInput {
  std::string task_id{};
  std::optional<std::string> expires_at{};
  std::optional<std::int32_t> max_views{};
  std::string origin{};  // already checked by share_web_origin
};

// "{origin}/share#t={token}&k={fragment key}".
std::string share_link_url(std::string_view origin, std::string_view token, std::string_view fragment_key);

// Preview "create_share_link": {expiresAt, maxViews, note, taskId}, built from
// the arguments alone.
OpOutcome share_link_preview(const ShareLinkInput& input, std::string_view note);

// Rows of a linked task that stay at an older key epoch than the link's.
struct RowsLeftBehind {
  std::uint8_t epoch = 0;
  std::vector<std::string> row_ids;
};

struct MadeShareLink {
  // Applied: {created, expiresAt, fragmentKey, keyEpoch, linkId, maxViews,
  // resourceId, token, url}.
  OpOutcome outcome;
  // By epoch, ascending: the rows the service would not move (a member's).
  std::vector<RowsLeftBehind> left_behind;
};

// Checks the task (exists, nothing recurs), takes its current key, seals
// again at that key's epoch every row of the owner still sealed at an older
// one, wraps the key under a fresh fragment key and files the link. Nothing is
// sent before both checks pass. A member's row the service does not move is no
// reason to withhold the link: it is made, and those rows are answered.
[[nodiscard]] Result<MadeShareLink> create_share_link(session::Session& session, const ShareLinkInput& input);

// "link made; rows {ids} stay at key epoch {n} and do not open through it;
// their writer must save them again to move them".
std::string rows_left_behind_note(const RowsLeftBehind& rows);

// Preview "revoke_share_link": {linkId}, and {note} when one is given.
OpOutcome revoke_share_link_preview(std::string_view link_id, std::optional<std::string_view> note = {});
// Applied: {linkId, revoked}. Readers of the link then get "not found".
[[nodiscard]] Result<OpOutcome> revoke_share_link(session::Session& session, std::string_view link_id);

// The fragment key as a reader pastes it: white space around it is dropped,
// the rest must be URL-safe base64 without "=" of exactly 32 bytes. Checked
// before the link is fetched, since every fetch spends one of its views.
[[nodiscard]] Result<SecretBytes> parse_fragment_key(std::string_view text);

// Fetches the link anonymously (the token as one path segment) and opens its
// rows' titles: the rows ({id, title}), or none when the service holds no
// readable link for the token (HTTP 404).
[[nodiscard]] Result<std::optional<nlohmann::json>> read_public_share(const api::ApiClient& client,
                                                                      std::string_view token,
                                                                      ByteView fragment_key);

}  // namespace korvella::core::sharing
