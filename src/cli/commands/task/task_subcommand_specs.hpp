#pragma once

#include "cli/command_spec.hpp"

namespace korvella::cli {

// The three groups under `task`: relation (list, add, rm), attach (add, get,
// rm) and comment (list, add, set, rm).
CommandSpec define_task_relation();
CommandSpec define_task_attach();
CommandSpec define_task_comment();

}  // namespace korvella::cli
