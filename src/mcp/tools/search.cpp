/*
 * Answers the search tool by fetching and matching the account's content on this device. The
 * handler turns the arguments into a SearchScope, checks the family name, and then runs
 * search_content while holding the session. The lock is released before the JSON result is built.
 * Matches come back together with counts of what was searched and what could not be read.
 */
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/search/local_search.hpp"
#include "mcp/tools/all_tools.hpp"

// Search over the account's content, matched on this device: the service
// holds only ciphertext, so every candidate is fetched and opened here and the
// query never leaves the machine.

namespace korvella::mcp::tools {
namespace {

// The dates remain strings and are passed on without being parsed in this handler. week concerns
// habits, while start and end bound the calendar blocks.
struct SearchArgs {
  std::string query;
  std::optional<std::string> kind;
  std::optional<std::string> week;
  std::optional<std::string> start;
  std::optional<std::string> end;
};
const json::RecordTable& record_table(json::Tag<SearchArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&SearchArgs::query>(
          "query",
          "The query. Every whitespace-separated token must appear somewhere in the item's decrypted\ntext "
          "(punctuation is a token boundary, matching is case- and accent-position-insensitive)."),
      arg<&SearchArgs::kind>(
          "kind",
          "Restrict to one family: `task` | `project` | `label` | `category` | `habit` | `calendar`.\nOmit to "
          "search them all."),
      arg<&SearchArgs::week>("week", "Week start (`yyyy-MM-dd`) for the habit family. Defaults to the current week."),
      arg<&SearchArgs::start>("start", "Calendar-block window start (`yyyy-MM-dd`)."),
      arg<&SearchArgs::end>("end", "Calendar-block window end (`yyyy-MM-dd`)."),
  };
  static constexpr json::RecordTable table{"SearchArgs", fields, "Arguments for `search`."};
  return table;
}

// Works in three stages: build the scope, search under the lock, shape the result. args.query is
// the one text member not moved into the scope, as the search takes it separately.
ToolResult search(McpServer& server, SearchArgs args) {
  // kind starts out empty, which means all families, and is filled in below once the name has been
  // parsed. The other members are moved unchanged.
  core::search::SearchScope scope{.kind = std::nullopt,
                                  .week = std::move(args.week),
                                  .start = std::move(args.start),
                                  .end = std::move(args.end)};
  // An unknown family is refused before the session is waited for: nothing
  // would be fetched for it anyway. A blank one means every family.
  if (args.kind && !trim_white_space(*args.kind).empty()) {
    Result<core::search::SearchKind> kind = core::search::parse_search_kind(*args.kind);
    if (!kind) return tool_failure("search", kind.error());
    scope.kind = *kind;
  }
  // The guard lives inside the lambda, so the session stays locked for the whole search, fetching
  // included, and is free again once the outcome has been returned.
  Result<core::search::SearchOutcome> outcome = [&] {
    auto session = server.lock_session();
    return core::search::search_content(*session, session->dek, args.query, scope);
  }();
  if (!outcome) return tool_failure("search", outcome.error());
  // The counts are taken before matches is moved from. The number of unreadable items goes out
  // with the result so that an empty match list is not mistaken for proof that nothing matches.
  const std::size_t searched = outcome->searched;
  const std::size_t unreadable = outcome->unreadable;
  const std::size_t count = outcome->matches.size();
  return json_tool_result({{"count", count},
                           {"matches", std::move(outcome->matches)},
                           {"searched", searched},
                           {"unreadableItems", unreadable}});
}

}  // namespace

// Returns a view of a static array with a single entry, in the same form as the other tool lists.
std::span<const ToolDecl> search_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&search>(
          "search",
          "Search the account's content \u2014 tasks, projects, labels, habit categories, habits, and calendar "
          "blocks \u2014 matching LOCALLY after every candidate is fetched and decrypted on this device. The "
          "query never reaches the server, so it learns neither what was looked for nor what matched. Every "
          "whitespace-separated token must appear in an item's decrypted text; punctuation is a token "
          "boundary. Restrict with kind (task|project|label|category|habit|calendar). Each result carries a "
          "`kind` field. The response also reports how many items could NOT be decrypted, so a search never "
          "silently hides a gap."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
