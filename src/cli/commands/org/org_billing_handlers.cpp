/*
 * Turns each billing command into one gated_write call: the global flags, whether to ask, the
 * question, and a callback that runs the core billing function. The callback receives the session
 * and an apply flag and passes both on, so nothing here decides whether the change is really made.
 * The handlers open no session and print nothing themselves.
 */
#include <fmt/format.h>

#include "cli/commands/org/org_commands.hpp"
#include "cli/write_gate.hpp"
#include "core/organizations/org_billing.hpp"

// The paid subscription: seat changes, downgrade and resume ask first; the
// checkout and portal links never do.

namespace korvella::cli {

ExitResult run_org_billing_seats(const GlobalArgs& globals, const OrgSeatsArgs& args) {
  // The question repeats both typed values, for example "Change organization org-1 to 5 seat(s)?",
  // so a wrong id or count shows before it is billed.
  return gated_write(
      globals, true,
      fmt::format("Change organization {} to {} seat(s)? This can be billed immediately.", args.id, args.seats),
      [&](session::Session& session, bool apply) {
        return core::organizations::change_org_seats(session, args.id, args.seats, apply);
      });
}

ExitResult run_org_billing_checkout(const GlobalArgs& globals, const OrgOptionalSeatsArgs& args) {
  // Nothing is asked here, hence the empty question.
  return gated_write(globals, false, "", [&](session::Session& session, bool apply) {
    return core::organizations::create_org_billing_checkout(session, args.id, args.seats, apply);
  });
}

ExitResult run_org_billing_portal(const GlobalArgs& globals, const OrgIdArgs& args) {
  return gated_write(globals, false, "", [&](session::Session& session, bool apply) {
    return core::organizations::create_org_billing_portal(session, args.id, apply);
  });
}

ExitResult run_org_billing_downgrade(const GlobalArgs& globals, const OrgIdArgs& args) {
  return gated_write(globals, true,
                         fmt::format("Return organization {} to the free plan at the end of the paid period?", args.id),
                         [&](session::Session& session, bool apply) {
                           return core::organizations::downgrade_org_billing(session, args.id, apply);
                         });
}

ExitResult run_org_billing_resume(const GlobalArgs& globals, const OrgOptionalSeatsArgs& args) {
  return gated_write(globals, true,
                         fmt::format("Resume organization {}'s subscription? This renews the paid plan.", args.id),
                         [&](session::Session& session, bool apply) {
                           // Without a seat count args.seats is an empty optional and is passed on
                           // as such; no default is filled in here.
                           return core::organizations::resume_org_billing(session, args.id, args.seats, apply);
                         });
}

}  // namespace korvella::cli
