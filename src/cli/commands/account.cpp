/*
 * Declares the `account` command group around handlers supplied by the caller, and turns the
 * parsed inbound policy back into its enum value. The table k_policies serves both directions:
 * policy_choices feeds its names and help texts into the declaration, and inbound_policy_arg looks
 * the typed word up in the same rows. A new policy therefore needs an enum value and one row here,
 * and the array size must grow with it.
 */
#include "cli/commands/account.hpp"

#include <array>
#include <string_view>

#include "cli/parsed_command.hpp"

namespace korvella::cli {
namespace {

// One row ties the enum value to the word typed for it and the help text shown beside it.
struct PolicyName {
  InboundPolicyArg value;
  std::string_view name;
  std::string_view help;
};

// The values in help order; matched exactly as written, no aliases.
constexpr std::array<PolicyName, 2> k_policies = {{
    {InboundPolicyArg::anyone, "anyone",
     "Any Korvella account may share a resource with you (the open default)"},
    {InboundPolicyArg::known_contacts, "known-contacts",
     "Only accounts you already collaborate with may share with you"},
}};

// Keeps the order of the table, which is thus the order of the declared choices.
std::vector<ChoiceSpec> policy_choices() {
  std::vector<ChoiceSpec> choices;
  for (const PolicyName& policy : k_policies) choices.push_back({policy.name, policy.help});
  return choices;
}

}  // namespace

// The handlers are taken from the struct as they are, without a check, so a member left at its
// default passes nullptr into its subcommand.
CommandSpec define_account(const AccountHandlers& handlers) {
  return CommandSpec{
      .name = "account",
      .about = "Account tier + quota usage",
      .subcommands =
          {
              {.name = "plan",
               .about = "Account tier + quota usage (plaintext metadata)",
               .handler = handlers.plan},
              {.name = "profile",
               .about =
                   "Show the account profile: email, chosen + effective display name, inbound-share policy",
               .handler = handlers.profile},
              {.name = "set-display-name",
               .about =
                   "Set (or clear) the chosen display name from stdin or --content-file, never argv. Pipe an "
                   "empty line (or `--clear`) to clear it",
               .args =
                   {{.id = "clear",
                     .kind = ArgKind::flag,
                     .help =
                         "Clear the chosen name (the effective name falls back to the email local-part)"}},
               .handler = handlers.set_display_name},
              {.name = "inbound-policy",
               .about = "Set who may share a resource WITH you: `anyone` (default) or `known-contacts`",
               .args = {{.id = "policy",
                         .kind = ArgKind::choice,
                         .help = "The inbound-share policy",
                         .value_name = "POLICY",
                         .positional = true,
                         .required = true,
                         .choices = policy_choices()}},
               .handler = handlers.inbound_policy},
              {.name = "delete",
               .about =
                   "Permanently delete your account and ALL of your data. Irreversible. Prompts on a TTY; "
                   "requires `--yes` when piped",
               .handler = handlers.delete_account},
          },
  };
}

std::optional<InboundPolicyArg> inbound_policy_arg(const ParsedCommand& command) {
  // The path must match in full and leaves out the program name. This test comes before the value
  // is read, because the other account commands declare no policy argument.
  if (command.path() != std::vector<std::string>{"account", "inbound-policy"}) return std::nullopt;
  const std::string& typed = command.required_text("policy");
  // For "known-contacts" the first row fails and the second returns known_contacts;
  // "Known-Contacts" would match neither, as the comparison is case-sensitive.
  for (const PolicyName& policy : k_policies)
    if (policy.name == typed) return policy.value;
  return std::nullopt;  // the parser admits only the declared names
}

}  // namespace korvella::cli
