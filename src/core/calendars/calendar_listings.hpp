#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"

// The block and calendar listings as views, opened with the account data key;
// the service's order unless a sort by title or name is asked for.
namespace korvella::core::calendars {

struct BlockListQuery {
  std::optional<std::string_view> start{};  // YYYY-MM-DD; absent: the service's window
  std::optional<std::string_view> end{};
  bool sort_by_title = false;
};

[[nodiscard]] Result<std::vector<nlohmann::json>> list_calendar_block_views(session::Session& session, ByteView dek,
                                                                            const BlockListQuery& query);
[[nodiscard]] Result<std::vector<nlohmann::json>> list_calendar_views(session::Session& session, ByteView dek,
                                                                      bool include_archived, bool sort_by_name);

}  // namespace korvella::core::calendars
