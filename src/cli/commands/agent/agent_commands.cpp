/*
 * Declares the `agent` command group, including the nested `token` group, as data for the parser
 * and the help. Two builders keep repeated shapes alike: id_command makes a whole command around
 * one required agent id, and agent_id_arg makes only the argument for commands that use other
 * records. define_agent puts these together with the commands written out in full, in the order
 * they are declared.
 */
#include "cli/commands/agent/agent_commands.hpp"

namespace korvella::cli {
namespace {

// The only sort word is "name"; a further AgentSortArg value needs a row here before it can be
// typed.
constexpr ChoiceName<AgentSortArg> k_sort_names[] = {{AgentSortArg::name, "name"}};

constexpr std::string_view k_seal_dek_about =
    "Grant an agent FULL read access (KV-11): seal the account DEK to its published key so its BYO-LLM can read "
    "all your content. Owner-only; reversible with `clear-dek`. Requires confirmation (or `--yes` when piped) "
    "\u2014 it exposes everything the DEK decrypts";
constexpr std::string_view k_clear_dek_about =
    "Revoke an agent's full-access grant (KV-11). The agent then sees only what you explicitly shared with it "
    "(default-deny). Reversible with `seal-dek`";

// Binds the argument to AgentIdArgs::id, so the handler passed in must be one that takes
// AgentIdArgs. The name and about texts are kept as views, which is why callers pass literals or
// the constants above.
CommandSpec id_command(std::string_view name, std::string_view about, CommandHandler handler) {
  return CommandSpec{
      .name = name,
      .about = about,
      .args = {{.id = "id",
                .field = &AgentIdArgs::id,
                .help = "The agent id",
                .value_name = "ID",
                .positional = true,
                .required = true}},
      .handler = handler,
  };
}

// The field is a parameter because the token commands fill two records: issue and list use
// AgentTokenArgs, revoke uses AgentTokenRevokeArgs. The field must belong to the record the
// command's handler takes.
ArgSpec agent_id_arg(ArgField field) {
  return {.id = "agent_id",
          .field = field,
          .help = "The agent id",
          .value_name = "AGENT_ID",
          .positional = true,
          .required = true};
}

// This is a group within a group, so it has no handler of its own and a full path reads "korvella
// agent token revoke". For revoke, the agent id is declared before the token id, and both are
// required.
CommandSpec token_commands() {
  return CommandSpec{
      .name = "token",
      .about = "Per-agent API token operations (issue/list/revoke)",
      .subcommands =
          {
              {.name = "issue",
               .about = "Issue a token for an agent (stored locally in the OS keychain; the secret is not printed)",
               .args = {agent_id_arg(&AgentTokenArgs::agent_id)},
               .handler = &run_agent_token_issue},
              {.name = "list",
               .about = "List an agent's tokens (metadata only)",
               .args = {agent_id_arg(&AgentTokenArgs::agent_id)},
               .handler = &run_agent_token_list},
              {.name = "revoke",
               .about = "Revoke an agent token",
               .args = {agent_id_arg(&AgentTokenRevokeArgs::agent_id),
                        {.id = "token_id",
                         .field = &AgentTokenRevokeArgs::token_id,
                         .help = "The token id",
                         .value_name = "TOKEN_ID",
                         .positional = true,
                         .required = true}},
               .handler = &run_agent_token_revoke},
          },
  };
}

}  // namespace

// Chosen by the enum type alone; the argument's value is ignored. The span points at a table with
// static storage, so it may be kept.
std::span<const ChoiceName<AgentSortArg>> choice_names(AgentSortArg) { return k_sort_names; }

// Ids with underscores appear with hyphens on the command line, so include_revoked is typed as
// --include-revoked. The label of sort is "--sort <FIELD>", because its value name is set and the
// default SORT is not used. `add` declares no arguments, as its name comes from stdin or a content
// file, and its record therefore depends on the handler alone.
CommandSpec define_agent() {
  return CommandSpec{
      .name = "agent",
      .about = "Agent principal operations (add/list/revoke/rm) \u2014 KV-11",
      .subcommands =
          {
              {.name = "list",
               .about = "List agents (names decrypted locally)",
               .args = {{.id = "include_revoked",
                         .field = &AgentListArgs::include_revoked,
                         .help = "Also list revoked agents (marked revokedAt)"},
                        {.id = "sort",
                         .field = &AgentListArgs::sort,
                         .help = "Sort locally after decrypting the name",
                         .value_name = "FIELD"}},
               .handler = &run_agent_list},
              {.name = "add",
               .about = "Create an agent (name from stdin or --content-file; stores its private key locally)",
               .handler = &run_agent_add},
              id_command("rename", "Rename an agent (new name from stdin or --content-file). Re-seals only the name",
                         &run_agent_rename),
              id_command("revoke", "Revoke an agent (kill switch). Also clears its local private key",
                         &run_agent_revoke),
              id_command("rm", "Permanently delete an agent. Also clears its local private key", &run_agent_rm),
              id_command("seal-dek", k_seal_dek_about, &run_agent_seal_dek),
              id_command("clear-dek", k_clear_dek_about, &run_agent_clear_dek),
              token_commands(),
          },
  };
}

}  // namespace korvella::cli
