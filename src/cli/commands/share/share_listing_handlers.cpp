/*
 * Each handler here opens a session, fetches JSON rows through core::sharing and hands them to
 * print_rows with a noun and a line formatter. Nothing is changed on the way, so there is no
 * dry-run branch or confirmation.
 */
#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "cli/commands/share/share_listing_commands.hpp"
#include "cli/global_args.hpp"
#include "cli/session_access.hpp"
#include "core/sharing/share_listings.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/row_formatters.hpp"

// Grants, blocks and rosters: plaintext access metadata, listed as the
// service sends it.

namespace korvella::cli {
namespace {

// The shared last step of the three handlers: the noun and the formatter are what differs between
// them, while the --json and --quiet flags are passed on the same way.
std::uint8_t print_rows(const GlobalArgs& globals, std::string_view noun, const nlohmann::json& rows,
                        const core::view::RowFormatter& line) {
  // print_list takes a vector, so the elements are copied out of the JSON value; null or an empty
  // array gives no items.
  const std::vector<nlohmann::json> items(rows.begin(), rows.end());
  return core::view::print_list({globals.json, globals.quiet}, noun, items, line);
}

}  // namespace

ExitResult run_share_grants(const GlobalArgs& globals) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const nlohmann::json rows, core::sharing::list_grant_rows(opened.session));
  return print_rows(globals, "grant(s)", rows, core::view::grant_line);
}

ExitResult run_share_blocks(const GlobalArgs& globals) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const nlohmann::json rows, core::sharing::list_block_rows(opened.session));
  return print_rows(globals, "block(s)", rows, core::view::dated_id_line);
}

ExitResult run_shared_members(const GlobalArgs& globals, const SharedMembersArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // Translates the command line's enum into the records enum that the core call expects, which
  // keeps the parser's type out of core. The id alone would be ambiguous, so both go into the
  // lookup.
  const auto kind =
      args.kind == ResourceKindArg::task ? records::ResourceKind::Task : records::ResourceKind::Project;
  TRY_ASSIGN(const nlohmann::json rows, core::sharing::list_member_rows(opened.session, kind, args.resource_id));
  return print_rows(globals, "member(s)", rows, core::view::shared_member_line);
}

}  // namespace korvella::cli
