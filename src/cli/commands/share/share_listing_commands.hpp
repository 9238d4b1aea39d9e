#pragma once

#include <span>
#include <string>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

// The kind of a shared resource on the command line; task and project ids may
// be equal, so the kind is always named.
enum class ResourceKindArg { task, project };
std::span<const ChoiceName<ResourceKindArg>> choice_names(ResourceKindArg);

struct SharedMembersArgs {
  ResourceKindArg kind = ResourceKindArg::task;
  std::string resource_id;
};

ExitResult run_share_grants(const GlobalArgs& globals);
ExitResult run_share_blocks(const GlobalArgs& globals);
ExitResult run_shared_members(const GlobalArgs& globals, const SharedMembersArgs& args);

}  // namespace korvella::cli
