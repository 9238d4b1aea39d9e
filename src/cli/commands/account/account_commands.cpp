/*
 * Declares the `account` command group as data, binding each subcommand to its run function and
 * each argument to a member of that function's record. The policy argument names no choices
 * itself: ArgSpec takes both kind and choices from the bound field, and choice_names supplies the
 * words for the enum. Words, enum values and help texts thus meet in one table.
 */
#include "cli/commands/account/account_commands.hpp"

namespace korvella::cli {
namespace {

// The values in help order; matched exactly as written, no aliases.
constexpr ChoiceName<InboundPolicyArg> k_policies[] = {
    {InboundPolicyArg::anyone, "anyone",
     "Any Korvella account may share a resource with you (the open default)"},
    {InboundPolicyArg::known_contacts, "known-contacts",
     "Only accounts you already collaborate with may share with you"},
};

}  // namespace

// The parameter is unnamed because only its type matters: it selects this overload for the enum.
// The span stays valid for the whole program, since the table has static storage.
std::span<const ChoiceName<InboundPolicyArg>> choice_names(InboundPolicyArg) { return k_policies; }

// The record bound to an argument must be the one its handler takes, as with
// AccountSetDisplayNameArgs for `set-display-name`. The policy member starts as anyone in its
// record, but the positional is required, so leaving it out is not a way to choose that default.
// The texts are string literals, which matters because CommandSpec keeps only views of them.
CommandSpec define_account() {
  return CommandSpec{
      .name = "account",
      .about = "Account tier + quota usage",
      .subcommands =
          {
              {.name = "plan",
               .about = "Account tier + quota usage (plaintext metadata)",
               .handler = &run_account_plan},
              {.name = "profile",
               .about =
                   "Show the account profile: email, chosen + effective display name, inbound-share policy",
               .handler = &run_account_profile},
              {.name = "set-display-name",
               .about =
                   "Set (or clear) the chosen display name from stdin or --content-file, never argv. Pipe an "
                   "empty line (or `--clear`) to clear it",
               .args = {{.id = "clear",
                         .field = &AccountSetDisplayNameArgs::clear,
                         .help = "Clear the chosen name (the effective name falls back to the email "
                                 "local-part)"}},
               .handler = &run_account_set_display_name},
              {.name = "inbound-policy",
               .about = "Set who may share a resource WITH you: `anyone` (default) or `known-contacts`",
               .args = {{.id = "policy",
                         .field = &AccountInboundPolicyArgs::policy,
                         .help = "The inbound-share policy",
                         .value_name = "POLICY",
                         .positional = true,
                         .required = true}},
               .handler = &run_account_inbound_policy},
              {.name = "delete",
               .about =
                   "Permanently delete your account and ALL of your data. Irreversible. Prompts on a TTY; "
                   "requires `--yes` when piped",
               .handler = &run_account_delete},
          },
  };
}

}  // namespace korvella::cli
