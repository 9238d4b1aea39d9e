/*
 * Runs the four link commands. Create, list and revoke open a session, call core::sharing with it
 * and print what comes back; read opens no session and works from a bare API client and a key
 * taken from standard input. Local checks and previews come first, so a bad origin, a dry run or a
 * malformed key ends the command before a session is opened or a link is fetched. TRY_ASSIGN hands
 * a failure straight back to the caller, so the order of the steps decides which error is
 * reported.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/commands/share/share_link_commands.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/global_args.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/sharing/share_links.hpp"
#include "core/sharing/share_listings.hpp"
#include "core/sharing/web_origin.hpp"
#include "core/view/detail_printers.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/row_formatters.hpp"
#include "platform/terminal.hpp"
#include "session/account_resolution.hpp"

// Public links of a shared task: made, listed, revoked, and read by anyone
// holding one, without an account.

namespace korvella::cli {

ExitResult run_share_link_create(const GlobalArgs& globals, const ShareLinkCreateArgs& args) {
  // The address is checked before anything else: a link on a bad origin is
  // one nobody should be handed.
  TRY_ASSIGN(std::string origin, core::sharing::share_web_origin(args.origin));
  core::sharing::ShareLinkInput input{.task_id = args.task_id,
                                      .expires_at = args.expires_at,
                                      .max_views = args.max_views,
                                      .origin = std::move(origin)};
  // The preview is built from the same input as the real call, so both describe one request. It
  // returns before open_session, so a dry run needs no account.
  if (globals.dry_run) {
    const std::string note =
        fmt::format("{} Re-run without --dry-run to apply.", core::sharing::k_share_link_note);
    return print_op_outcome(globals.json, core::sharing::share_link_preview(input, note));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::sharing::MadeShareLink made, core::sharing::create_share_link(opened.session, input));
  // Only the outcome is moved out; left_behind is a separate member and stays usable below. The
  // exit code is held until the notes are out, and they do not change it: with two entries left
  // behind, the outcome is printed, then two diagnostics, then the outcome's code is returned.
  const std::uint8_t code = print_op_outcome(globals.json, std::move(made.outcome));
  for (const auto& rows : made.left_behind) print_diagnostic(core::sharing::rows_left_behind_note(rows));
  return code;
}

ExitResult run_share_link_list(const GlobalArgs& globals, const ShareLinkTaskArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const nlohmann::json rows, core::sharing::list_link_rows(opened.session, args.task_id));
  // Copies the elements into the vector that print_list takes; a null or empty JSON value gives an
  // empty vector.
  const std::vector<nlohmann::json> items(rows.begin(), rows.end());
  return core::view::print_list({globals.json, globals.quiet}, "link(s)", items, core::view::share_link_line);
}

ExitResult run_share_link_revoke(const GlobalArgs& globals, const ShareLinkRevokeArgs& args) {
  TRY_ASSIGN(const ConfirmDecision decision, confirm_destructive(globals.dry_run, globals.yes, false, ""));
  // A decision other than Proceed ends in the preview, before a session is opened.
  if (decision != ConfirmDecision::Proceed)
    return print_op_outcome(globals.json, core::sharing::revoke_share_link_preview(args.link_id));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, core::sharing::revoke_share_link(opened.session, args.link_id));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_share_link_read(const GlobalArgs& globals, const ShareLinkReadArgs& args) {
  // Reads up to end-of-file, so at a keyboard the command waits until the input is closed.
  auto input = platform::process_terminal().read_to_end();
  if (!input)
    return std::unexpected(
        CliError::config(fmt::format("could not read the fragment key from stdin: {}", input.error())));
  // The key is checked before the link is fetched: every fetch spends a view.
  TRY_ASSIGN(const SecretBytes fragment_key, core::sharing::parse_fragment_key(input->view()));
  // Anonymous: the saved profile's address plays no part.
  const std::string api_url = session::resolve_api_url(account_flags(globals), std::nullopt);
  TRY_ASSIGN(const api::ApiClient client, api::new_client(api_url));
  TRY_ASSIGN(const std::optional<nlohmann::json> rows,
             core::sharing::read_public_share(client, args.token, fragment_key));
  const core::view::OutputFlags flags{globals.json, globals.quiet};
  // No value and an empty list are different results: the first prints found as false, the second
  // goes through print_list with zero items.
  if (!rows) return core::view::print_public_share(flags, nlohmann::json{{"found", false}});
  const std::vector<nlohmann::json> items(rows->begin(), rows->end());
  return core::view::print_list(flags, "row(s)", items, core::view::public_share_line);
}

}  // namespace korvella::cli
