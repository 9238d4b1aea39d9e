/*
 * Offers the host two tools that read the account's plan and profile, and two that change its
 * display name and inbound-share policy. Arguments arrive already read into the records declared
 * here; the handlers then call into core::account, and whatever needs a session goes through
 * locked_value as a callback that is handed one. In the setters the argument check comes before
 * the look at confirm, so a bad value is reported on an unconfirmed call too. account_tools hands
 * out the declarations that tie each name to its handler.
 */
#include <nlohmann/json.hpp>

#include "core/account/account_settings.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/confirm_text.hpp"
#include "mcp/tools/locked_call.hpp"

// The account's plaintext metadata: nothing here is sealed or opened. The two
// setters check their argument and answer their preview without the session;
// only an applied change waits for it.

namespace korvella::mcp::tools {
namespace {

// All three members are optional, so an empty arguments object reads without a fault; which
// combinations of name and clear are acceptable is left to chosen_display_name in the handler.
struct SetDisplayNameArgs {
  std::optional<std::string> display_name;
  std::optional<bool> clear;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<SetDisplayNameArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&SetDisplayNameArgs::display_name>(
          "display_name",
          "The display name collaborators see. Plaintext account metadata, NOT sealed content \u2014 it is\n"
          "deliberately readable so a share invitation can name you. Omit it together with clear=true\n"
          "to fall back to the email-derived name."),
      arg<&SetDisplayNameArgs::clear>(
          "clear", "Clear the chosen display name instead of setting one. Mutually exclusive with display_name."),
      arg<&SetDisplayNameArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"SetDisplayNameArgs", fields,
                                           "Arguments for `set_account_display_name`."};
  return table;
}

// The policy is a plain string and therefore required: a call without it ends as an argument error
// before the handler runs. A string that names no policy does reach the handler, which answers it
// as a tool result marked as an error.
struct SetInboundSharePolicyArgs {
  std::string policy;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<SetInboundSharePolicyArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&SetInboundSharePolicyArgs::policy>(
          "policy", "Who may share a resource WITH this account: `Anyone` | `KnownContactsOnly`."),
      arg<&SetInboundSharePolicyArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"SetInboundSharePolicyArgs", fields,
                                           "Arguments for `set_inbound_share_policy`."};
  return table;
}

ToolResult get_account_plan(McpServer& server) {
  return locked_value(server, "get_account_plan",
                      [](session::Session& session) { return core::account::account_plan(session); });
}

ToolResult get_account_profile(McpServer& server) {
  return locked_value(server, "get_account_profile",
                      [](session::Session& session) { return core::account::account_profile(session); });
}

ToolResult set_account_display_name(McpServer& server, SetDisplayNameArgs args) {
  // Two layers: the outer one holds the error of an unacceptable request, the inner one is empty
  // when the name is to be cleared. A clear left out counts as false.
  const auto chosen = core::account::chosen_display_name(args.display_name, args.clear.value_or(false));
  if (!chosen) return tool_error(chosen.error());
  if (!confirmed(args.confirm)) {
    // For a chosen name "Ana" the preview is {"displayName": "Ana"}; a clearing shows null with a
    // note. The action reads "set_display_name", which is shorter than the tool's own name.
    if (*chosen) return dry_run_tool_result("set_display_name", {{"displayName", **chosen}});
    return dry_run_tool_result("set_display_name",
                               {{"displayName", nullptr}, {"note", core::account::k_clear_display_name_note}});
  }
  std::optional<std::string_view> name;
  // Left unset, `name` asks for the clearing. Otherwise it views text reached through `chosen`,
  // which must stay in place until the callback below, capturing by reference, has run.
  if (*chosen) name = **chosen;
  return locked_value(server, "set_account_display_name", [&](session::Session& session) {
    return core::account::set_display_name(session, name);
  });
}

ToolResult set_inbound_share_policy(McpServer& server, SetInboundSharePolicyArgs args) {
  const auto policy = core::account::inbound_share_policy_named(args.policy);
  if (!policy) return tool_error(policy.error());
  // The preview shows the policy as parsed, the same value that a confirmed call applies.
  if (!confirmed(args.confirm)) return dry_run_tool_result("set_inbound_share_policy", {{"policy", *policy}});
  return locked_value(server, "set_inbound_share_policy", [&](session::Session& session) {
    return core::account::set_inbound_share_policy(session, *policy);
  });
}

}  // namespace

std::span<const ToolDecl> account_tools() {
  // Static, because the span returned points into this array and would dangle if it ended with the
  // call.
  static constexpr ToolDecl tools[] = {
      tool<&get_account_plan>("get_account_plan",
                              "Get the account tier (Free/Pro/ProAi) and quota usage for tasks, projects, habits, "
                              "and attachment storage. All plaintext metadata."),
      tool<&get_account_profile>(
          "get_account_profile",
          "Get the account profile: email, chosen display name, the effective display name collaborators see, "
          "and the inbound-share policy (Anyone/KnownContactsOnly). All plaintext metadata."),
      tool<&set_account_display_name>(
          "set_account_display_name",
          "Set the display name collaborators see on shares and invitations, or clear it (clear=true) to fall "
          "back to the email-derived name. This is plaintext account metadata, NOT encrypted content \u2014 it is "
          "readable by design so a share can name you, so do not put anything private in it. Returns a dry-run "
          "preview unless confirm=true."),
      tool<&set_inbound_share_policy>(
          "set_inbound_share_policy",
          "Set who may share a resource WITH this account: `Anyone`, or `KnownContactsOnly` (only people you "
          "already share with). This changes who can reach the user's inbox with an invitation, so it returns a "
          "dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
