// Local search and sorting run over every opened record of an account on each
// command, so their cost per record bounds how large an account stays snappy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "core/text_matching.hpp"

namespace {

using nlohmann::json;

json make_task(int i, bool accented) {
  // The literal is cut into pieces because a hex escape swallows all hex digits after it: joined
  // up, the "be" of "berpr" and the "f" of "fung" would become part of the escapes.
  const std::string word = accented ? "\xC3\x9C"
                                      "berpr\xC3\xBC"
                                      "fung"
                                    : "Review";
  return {{"kind", "task"},
          {"id", std::to_string(i)},
          {"taskKey", "KOR-" + std::to_string(i)},
          {"title", word + " quarterly report number " + std::to_string(i)},
          {"details", "Collect figures from finance, check the totals and send the summary to the team."},
          {"labels", {"Work", "Finance"}},
          {"subtasks", {{{"taskKey", "KOR-" + std::to_string(i) + "a"}, {"title", "Draft the summary"}}}}};
}

std::vector<json> make_tasks(bool accented) {
  std::vector<json> tasks;
  for (int i = 0; i < 1000; ++i) tasks.push_back(make_task(i, accented));
  return tasks;
}

// The selectors are looked up before the loop, so matching alone is timed. Hits are summed and
// handed to DoNotOptimize so that the compiler cannot drop the calls.
void BM_SearchThousandTasks(benchmark::State& state) {
  const auto tasks = make_tasks(state.range(0) != 0);
  const auto selectors = *korvella::core::search_selectors_for_kind("task");
  for (auto _ : state) {
    int hits = 0;
    for (const auto& task : tasks)
      hits += korvella::core::matches_search_query(task, "summary finance", selectors);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tasks.size()));
}
// Argument 0 gives ASCII titles and 1 titles that begin with an accented word; the other fields
// are the same in both cases.
BENCHMARK(BM_SearchThousandTasks)->Arg(0)->Arg(1)->ArgNames({"accented"});

void BM_SortThousandByName(benchmark::State& state) {
  const auto tasks = make_tasks(state.range(0) != 0);
  for (auto _ : state) {
    // Sorting needs a fresh unsorted copy on every turn, or later turns would measure rows already
    // in order. The copying is part of the measured time.
    auto rows = tasks;
    std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
      return korvella::core::compare_by_text_field(a, b, "title") < 0;
    });
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tasks.size()));
}
BENCHMARK(BM_SortThousandByName)->Arg(0)->Arg(1)->ArgNames({"accented"});

// Both inputs are 200 bytes long, 200 one-byte letters or 100 two-byte ones, so their byte rates
// can be compared directly.
void BM_LowercaseChars(benchmark::State& state) {
  const std::string text = state.range(0) != 0 ? std::string(200, 'A') : [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xC3\x84";  // Ä, two bytes each
    return s;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(korvella::lowercase_chars(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LowercaseChars)->Arg(1)->Arg(0)->ArgNames({"ascii"});

}  // namespace
