#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

// The kinds `--type` accepts, word for word.
enum class SearchKind { task, project, label, category, habit, calendar };
std::span<const ChoiceName<SearchKind>> choice_names(SearchKind);

struct SearchArgs {
  std::string query;
  std::optional<SearchKind> kind;  // --type
  std::optional<std::string> week;
  std::optional<std::string> start;
  std::optional<std::string> end;
};

// The top-level `search`.
CommandSpec define_search();

// Reads and opens the candidates, matches the query here, lists the matches;
// 7 when some candidate could not be fully read.
ExitResult run_search(const GlobalArgs& globals, const SearchArgs& args);

}  // namespace korvella::cli
