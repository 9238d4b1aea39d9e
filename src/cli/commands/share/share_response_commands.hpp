/*
 * Declares the argument structs and handlers for sharing a calendar and for answering a share.
 */
#pragma once

#include <string>

#include "base/cli_error.hpp"

namespace korvella::cli {

struct GlobalArgs;

struct ShareCalendarArgs {
  std::string calendar_id;
  std::string member_email;
};
// Used by both accept and block, so a member added for one of them also reaches the other.
struct ShareGrantIdArgs {
  std::string grant_id;
};
struct ShareBlockIdArgs {
  std::string block_id;
};

ExitResult run_share_calendar(const GlobalArgs& globals, const ShareCalendarArgs& args);
ExitResult run_share_accept(const GlobalArgs& globals, const ShareGrantIdArgs& args);
ExitResult run_share_block(const GlobalArgs& globals, const ShareGrantIdArgs& args);
ExitResult run_share_unblock(const GlobalArgs& globals, const ShareBlockIdArgs& args);

}  // namespace korvella::cli
