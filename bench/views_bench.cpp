// A listing builds one view per record and prints it; both must stay small
// next to the cipher work they wrap. Over 1,000 tasks, each with sealed
// content, a sealed project name, a task key and two labels (five opens):
//   TaskViews              task_view of every task
//   OpenOnly               the same five opens per task, without building views
//   PrintListingJson       the finished views as one pretty JSON array
//   PrintListingRows       the finished views as human rows
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/view/listing_printer.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/task_views.hpp"
#include "crypto/sealed_blob.hpp"
#include "records/content_sealing.hpp"

namespace {

using namespace korvella;
using namespace korvella::core::view;

// Sets how many tasks the corpus holds and is the factor in the item counts of the benchmarks, so
// the reported rates are per task.
constexpr int k_count = 1000;

// Holds the sealed tasks, the key that opens them and the views already built from them, so that
// printing can be measured apart from opening.
struct Corpus {
  SecretBytes key = SecretBytes(32, 0x5C);
  std::vector<records::Task> tasks;
  std::vector<nlohmann::json> views;
};

// Binds the text to a kind and an id through content_aad. OpenOnly passes the same pairs when it
// opens the texts, so a change to either side must be made on both.
std::string sealed(std::string_view json, const SecretBytes& key, std::string_view kind,
                   std::string_view id) {
  return *crypto::seal_document_v2(as_bytes(json), key, crypto::content_aad(kind, id));
}

// Built on the first call and shared by all benchmarks here. They call it before their timing
// loop, so sealing the tasks and building the stored views is not measured.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    for (int i = 0; i < k_count; ++i) {
      records::Task t;
      // Starting from a twelve-digit number keeps the last group at twelve digits without padding:
      // task 7 ends in 100000000007.
      t.id = "0190f0c2-1a2b-7c3d-8e4f-" + std::to_string(100000000000 + i);
      t.project_id = "p1";
      t.priority = "P2";
      t.recurrence_frequency = "none";
      t.created_at = "2024-05-01T08:00:00Z";
      t.encrypted_content = sealed(R"({"title":"Review the quarterly plan","details":"Bring the numbers"})",
                                   c.key, "task", t.id);
      t.project_encrypted_content = sealed(R"({"name":"Operations"})", c.key, "project", "p1");
      t.task_key_project_id = "p1";
      t.task_key_number = i;
      t.task_key_encrypted_prefix = sealed(R"({"name":"OPS"})", c.key, "projecttaskkeyprefix", "p1");
      // The label's own text serves as its id and is therefore also the id its name is sealed
      // under.
      for (const char* label : {"l1", "l2"}) {
        t.label_details.push_back({label, sealed(R"({"name":"urgent"})", c.key, "label", label)});
      }
      c.tasks.push_back(std::move(t));
    }
    const auto keys = new_view_keys();
    for (const auto& t : c.tasks) c.views.push_back(task_view(t, c.key, keys));
    return c;
  }();
  return c;
}

void TaskViews(benchmark::State& state) {
  const auto& c = corpus();
  // Made once outside the loop, so the cost of new_view_keys is not counted against the views.
  const auto keys = new_view_keys();
  for (auto _ : state) {
    for (const auto& t : c.tasks) benchmark::DoNotOptimize(task_view(t, c.key, keys));
  }
  state.SetItemsProcessed(state.iterations() * k_count);
}
BENCHMARK(TaskViews)->Unit(benchmark::kMillisecond);

// Gives the baseline for TaskViews: the time that TaskViews takes beyond this is roughly the cost
// of building the views.
void OpenOnly(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    for (const auto& t : c.tasks) {
      benchmark::DoNotOptimize(
          read_sealed_task_content(c.key, t.encrypted_content, crypto::content_aad("task", t.id)));
      benchmark::DoNotOptimize(read_sealed_named_content(c.key, t.project_encrypted_content,
                                                         crypto::content_aad("project", "p1")));
      benchmark::DoNotOptimize(read_sealed_named_content(c.key, t.task_key_encrypted_prefix,
                                                         crypto::content_aad("projecttaskkeyprefix", "p1")));
      for (const auto& l : t.label_details) {
        benchmark::DoNotOptimize(
            read_sealed_named_content(c.key, l.encrypted_content, crypto::content_aad("label", l.id)));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * k_count);
}
BENCHMARK(OpenOnly)->Unit(benchmark::kMillisecond);

// Runs on the stored views, so no record is opened while printing is timed. The flags come from
// the registrations below and choose between JSON and rows.
void PrintListing(benchmark::State& state, OutputFlags flags) {
  const auto& c = corpus();
  for (auto _ : state) {
    // New streams on every turn keep the output from piling up across iterations; setting them up
    // is part of the measured time.
    std::ostringstream out;
    std::ostringstream err;
    benchmark::DoNotOptimize(print_listing({out, err}, flags, "task(s)", c.views, task_line));
  }
  state.SetItemsProcessed(state.iterations() * k_count);
}
// The second macro argument becomes part of the reported name, as in PrintListing/Json.
BENCHMARK_CAPTURE(PrintListing, Json, OutputFlags{.json = true})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PrintListing, Rows, OutputFlags{})->Unit(benchmark::kMillisecond);

}  // namespace
