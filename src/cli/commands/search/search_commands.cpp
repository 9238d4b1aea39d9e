/*
 * Declares the `search` command: its argument specs, the words accepted for an entity type, and
 * run_search as the handler. Parsed values land in SearchArgs through the `field` pointers.
 */
#include "cli/commands/search/search_commands.hpp"

namespace korvella::cli {
namespace {

// A new SearchKind needs a row here to be accepted on the command line, and a case in core_kind to
// reach the search. The array must stay static because choice_names() returns a view of it.
constexpr ChoiceName<SearchKind> k_search_kinds[] = {
    {SearchKind::task, "task"},         {SearchKind::project, "project"}, {SearchKind::label, "label"},
    {SearchKind::category, "category"}, {SearchKind::habit, "habit"},     {SearchKind::calendar, "calendar"},
};

}  // namespace

std::span<const ChoiceName<SearchKind>> choice_names(SearchKind) { return k_search_kinds; }

// The option with id `kind` is typed as `--type`, set by `long_name`. The spec does not tie the
// date options to a type, so `--week` is accepted without `--type habit`.
CommandSpec define_search() {
  return CommandSpec{
      .name = "search",
      .about = "Search locally decrypted content across account entities",
      .args =
          {
              {.id = "query",
               .field = &SearchArgs::query,
               .help = "Local search query; matched only after records are fetched and decrypted",
               .value_name = "QUERY",
               .positional = true,
               .required = true},
              {.id = "kind",
               .field = &SearchArgs::kind,
               .help = "Restrict the local search to one entity type",
               .value_name = "TYPE",
               .long_name = "type"},
              {.id = "week",
               .field = &SearchArgs::week,
               .help = "Week start (yyyy-MM-dd) when searching habits. Defaults to the current week",
               .value_name = "DATE"},
              {.id = "start",
               .field = &SearchArgs::start,
               .help = "Window start date (yyyy-MM-dd) when searching calendar blocks",
               .value_name = "DATE"},
              {.id = "end",
               .field = &SearchArgs::end,
               .help = "Window end date (yyyy-MM-dd) when searching calendar blocks",
               .value_name = "DATE"},
          },
      .handler = &run_search,
  };
}

}  // namespace korvella::cli
