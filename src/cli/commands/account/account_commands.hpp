#pragma once

#include <span>

#include "cli/command_spec.hpp"

namespace korvella::cli {

// Who may share a resource with the account, as typed after `account inbound-policy`.
enum class InboundPolicyArg { anyone, known_contacts };
std::span<const ChoiceName<InboundPolicyArg>> choice_names(InboundPolicyArg);

// The argument records of the `account` subcommands that take arguments.
struct AccountSetDisplayNameArgs {
  bool clear = false;
};
struct AccountInboundPolicyArgs {
  InboundPolicyArg policy = InboundPolicyArg::anyone;
};

// `account` with `plan`, `profile`, `set-display-name` (--clear),
// `inbound-policy` POLICY and `delete`, in that order. The subcommands name no
// handler yet: the group joins the command tree together with its handlers.
CommandSpec define_account();

}  // namespace korvella::cli
