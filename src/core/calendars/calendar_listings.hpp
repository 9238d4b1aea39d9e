#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/calendar_blocks.hpp"
#include "records/calendars.hpp"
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

// The two halves of each listing, for a caller that must give the session
// back between the request and the opening (the MCP server's lock). The
// window keeps the bounds the service chose.
[[nodiscard]] Result<records::CalendarBlockWindow> fetch_calendar_blocks(session::Session& session,
                                                                         const BlockListQuery& query);
std::vector<nlohmann::json> calendar_block_views(const std::vector<records::CalendarBlock>& blocks, ByteView dek,
                                                 bool sort_by_title);
[[nodiscard]] Result<std::vector<records::Calendar>> fetch_calendars(session::Session& session,
                                                                     bool include_archived);
std::vector<nlohmann::json> calendar_views(const std::vector<records::Calendar>& calendars, ByteView dek,
                                           bool sort_by_name);

}  // namespace korvella::core::calendars
