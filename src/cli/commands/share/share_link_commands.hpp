/*
 * Declares the argument structs and handlers of the public link commands; the structs are filled
 * through member pointers held in the command specs.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/cli_error.hpp"

namespace korvella::cli {

struct GlobalArgs;

struct ShareLinkCreateArgs {
  std::string task_id;
  std::optional<std::string> expires_at;
  // Like the other optional members, it stays empty when the option is not typed, which keeps "no
  // limit given" apart from a typed 0.
  std::optional<std::int32_t> max_views;
  std::optional<std::string> origin;
};
struct ShareLinkTaskArgs {
  std::string task_id;
};
struct ShareLinkRevokeArgs {
  std::string link_id;
};
struct ShareLinkReadArgs {
  std::string token;
};

ExitResult run_share_link_create(const GlobalArgs& globals, const ShareLinkCreateArgs& args);
ExitResult run_share_link_list(const GlobalArgs& globals, const ShareLinkTaskArgs& args);
ExitResult run_share_link_revoke(const GlobalArgs& globals, const ShareLinkRevokeArgs& args);
ExitResult run_share_link_read(const GlobalArgs& globals, const ShareLinkReadArgs& args);

}  // namespace korvella::cli
