#pragma once

#include <optional>
#include <string>

#include "base/cli_error.hpp"
#include "cli/commands/share/share_commands.hpp"
#include "platform/terminal.hpp"

namespace korvella::cli {

struct GlobalArgs;

struct ShareInviteCreateArgs {
  std::string task_id;
  std::string invitee_email;
  ShareRoleArg role = ShareRoleArg::viewer;
  std::optional<std::string> expires_at;
  std::optional<std::string> origin;
};
struct ShareInviteSealArgs {
  std::string invite_id;
};
// The token may be left out, and then comes from standard input or a hidden
// prompt, so that it need not stand in the process list or shell history.
struct ShareInviteClaimArgs {
  std::optional<std::string> token;
};

// The claim token: the argument when given, else piped standard input (first
// line, white space around it dropped), else one line typed with echo off.
// Config when none is found or it is blank.
[[nodiscard]] Result<SecretString> read_invite_token(const std::optional<std::string>& argument,
                                                     platform::Terminal& input = platform::process_terminal());

ExitResult run_share_invite_create(const GlobalArgs& globals, const ShareInviteCreateArgs& args);
ExitResult run_share_invite_list(const GlobalArgs& globals);
ExitResult run_share_invite_seal(const GlobalArgs& globals, const ShareInviteSealArgs& args);
ExitResult run_share_invite_claim(const GlobalArgs& globals, const ShareInviteClaimArgs& args);

}  // namespace korvella::cli
