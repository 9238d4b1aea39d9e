// The text of a long task listing, as each program writes it, over 10,000
// views of the shape a task listing holds:
//   ListAnswerText/Mcp   list_tasks' answer: the pretty {"count", "tasks"}
//                        text escaped into its answer line, line included
//   ListAnswerText/Cli   `task list --json`: the pretty array written item by
//                        item to a stream
// The two should stay close: the answer line is the listing's text once,
// escaped as it is written.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/view/json_output.hpp"
#include "mcp/tool_result.hpp"

namespace {

using namespace korvella;

constexpr int k_count = 10000;

const std::vector<nlohmann::json>& views() {
  static const std::vector<nlohmann::json> all = [] {
    std::vector<nlohmann::json> list;
    for (int i = 0; i < k_count; ++i) {
      nlohmann::json view = {
          {"assigneeDisplayName", nullptr}, {"assigneeUserId", nullptr}, {"attachmentCount", 0},
          {"canceledAt", nullptr}, {"completedAt", nullptr}, {"completedSubtaskCount", 0},
          {"createdAt", "2026-12-18T07:25:12.909Z"}, {"decryptable", true}, {"details", "some notes"},
          {"dueAt", nullptr}, {"id", "0c2c419f-47a9-4872-b463-" + std::to_string(100000000000 + i)},
          {"isBlocked", false}, {"isCompleted", false}, {"labels", nlohmann::json::array({"urgent", "home"})},
          {"priority", "Medium"}, {"project", "Bench \"quoted\""},
          {"projectId", "02724b22-f599-4d67-9047-7aff27404abb"}, {"recurrenceFrequency", "None"},
          {"recurrenceSeriesId", nullptr}, {"resourceId", nullptr}, {"shared", false}, {"subtaskCount", 0},
          {"subtasks", nlohmann::json::array()}, {"taskKey", nullptr}, {"taskKeyNumber", nullptr},
          {"taskKeyProjectId", nullptr}, {"title", "Task number " + std::to_string(i) + " caf\u00e9"},
          {"workflowStateId", nullptr}};
      list.push_back(std::move(view));
    }
    return list;
  }();
  return all;
}

// Counts what it is given and keeps nothing, as a redirection to a file costs
// nothing here.
class CountingBuffer : public std::streambuf {
 public:
  std::size_t written = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    written += static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++written;
    return c;
  }
};

void ListAnswerText_Mcp(benchmark::State& state) {
  const auto& list = views();
  std::size_t bytes = 0;
  for (auto _ : state) {
    mcp::CountedListResult result("tasks", list.size());
    for (const nlohmann::json& view : list) result.add(view);
    const std::string line = mcp::tool_result_line(1, std::move(result).finish());
    bytes = line.size();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(ListAnswerText_Mcp)->Unit(benchmark::kMillisecond);

void ListAnswerText_Cli(benchmark::State& state) {
  const auto& list = views();
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    core::view::JsonArrayWriter writer(out);
    for (const nlohmann::json& view : list) writer.add(view);
    writer.finish();
    bytes = buffer.written;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(ListAnswerText_Cli)->Unit(benchmark::kMillisecond);

}  // namespace
