#pragma once

#include <optional>

#include "cli/command_spec.hpp"

namespace korvella::cli {

// The handlers of the `account` subcommands. The group's declaration is fixed
// here; the handlers that talk to the service are given by the code that
// builds them, and the group joins the command tree together with them.
struct AccountHandlers {
  Handler plan = nullptr;
  Handler profile = nullptr;
  Handler set_display_name = nullptr;
  Handler inbound_policy = nullptr;
  Handler delete_account = nullptr;
};

// `account` with `plan`, `profile`, `set-display-name` (--clear),
// `inbound-policy` POLICY and `delete`, in that order.
CommandSpec define_account(const AccountHandlers& handlers);

// Who may share a resource with the account, as typed after `account inbound-policy`.
enum class InboundPolicyArg { anyone, known_contacts };

// The policy of a parsed `account inbound-policy`; none for any other command.
std::optional<InboundPolicyArg> inbound_policy_arg(const ParsedCommand& command);

}  // namespace korvella::cli
