/*
 * Each handler turns parsed arguments into one core::organizations call, and a failed step returns
 * its error at once through TRY_ASSIGN. Create, claim, seal and rm hand gated_write a lambda that
 * takes the session and the apply flag, while list opens its session itself and prints the rows.
 * Whatever can fail on input alone, the role or the token, is settled before the gate is entered.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "cli/commands/org/org_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/global_args.hpp"
#include "cli/session_access.hpp"
#include "core/organizations/org_inputs.hpp"
#include "core/organizations/org_invites.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/organization_views.hpp"

// Invitations into an organization. The claim token is read like content and
// never shown; sealing an admin invitation hands over the organization key.

namespace korvella::cli {

ExitResult run_org_invite_create(const GlobalArgs& globals, const OrgInviteCreateArgs& args) {
  TRY_ASSIGN(const core::organizations::OrgRole role, core::organizations::parse_org_role(args.role));
  return gated_write(globals, false, "", [&](session::Session& session, bool apply) {
    return core::organizations::create_org_invite(session, args.id, args.email, role, args.expires, apply);
  });
}

ExitResult run_org_invite_list(const GlobalArgs& globals, const OrgIdArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const auto invites, core::organizations::list_org_invites(opened.session, args.id));
  const nlohmann::json rows = core::view::org_invite_rows(invites);
  // print_list takes a vector of rows, so the elements of the JSON array are copied out one by
  // one; no invitations gives an empty vector.
  const std::vector<nlohmann::json> items(rows.begin(), rows.end());
  (void)core::view::print_list({globals.json, globals.quiet}, "invitation(s)", items, &core::view::org_invite_line);
  return 0;
}

ExitResult run_org_invite_claim(const GlobalArgs& globals) {
  // The token lives in this frame for the whole gated write, because the lambda passes on just a
  // view of it.
  TRY_ASSIGN(const SecretString token,
             read_content_field(globals.content_file, "org invite claim", "invitation token"));
  return gated_write(globals, false, "", [&](session::Session& session, bool apply) {
    return core::organizations::claim_org_invite(session, token.view(), apply);
  });
}

ExitResult run_org_invite_seal(const GlobalArgs& globals, const OrgInviteSealArgs& args) {
  // The claimer's key comes from an unsigned listing: before the organization
  // key is sealed to it, a person compares its fingerprint (--yes skips this).
  const core::organizations::ClaimerKeyConfirmation confirm =
      [&](const records::OrganizationClaimedInvite& invite, std::string_view fingerprint) -> Result<bool> {
    if (globals.yes) return true;
    // The flags are dry-run, yes and destructive: --yes was answered above, so the question is put
    // as destructive. A failed prompt returns its error, not a plain no.
    TRY_ASSIGN(const ConfirmDecision decision,
               confirm_destructive(false, false, true,
                                   fmt::format("Key fingerprint {}: seal organization {}'s key to claimer {} "
                                               "(invitation {})? They become an admin and can read all of the "
                                               "organization's content.",
                                               fingerprint, invite.org_id, invite.claimed_by_user_id,
                                               invite.invite_id)));
    return decision == ConfirmDecision::Proceed;
  };
  // The gate gets no question, since the fingerprint to compare is first known inside the
  // operation, which receives confirm for that.
  return gated_write(globals, false, "", [&](session::Session& session, bool apply) {
    return core::organizations::seal_org_invites(session, args.org, apply, confirm);
  });
}

ExitResult run_org_invite_rm(const GlobalArgs& globals, const OrgInviteRmArgs& args) {
  return gated_write(globals, true, fmt::format("Revoke invitation {}? Its link stops working.", args.invite_id),
                         [&](session::Session& session, bool apply) {
                           return core::organizations::revoke_org_invite(session, args.invite_id, apply);
                         });
}

}  // namespace korvella::cli
