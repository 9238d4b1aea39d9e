#pragma once

#include <span>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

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
// `inbound-policy` POLICY and `delete`, in that order.
CommandSpec define_account();

ExitResult run_account_plan(const GlobalArgs& globals);
ExitResult run_account_profile(const GlobalArgs& globals);
ExitResult run_account_set_display_name(const GlobalArgs& globals, const AccountSetDisplayNameArgs& args);
ExitResult run_account_inbound_policy(const GlobalArgs& globals, const AccountInboundPolicyArgs& args);
ExitResult run_account_delete(const GlobalArgs& globals);

}  // namespace korvella::cli
