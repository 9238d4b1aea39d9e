// Reading a page set of 10,000 tasks into Task records, beside two parsers that
// only build a DOM of the same bytes: nlohmann::json::parse (what our reader must
// at least match) and simdjson's DOM parser (the near-limit anchor).
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "records/task.hpp"

namespace {

// Sets the size of the generated page and is also the count that read_into_tasks expects back, so
// changing it here keeps the two in step.
constexpr int k_tasks = 10000;

// Deterministic stand-ins for what the service sends.
class Source {
 public:
  // Advances the generator by one xorshift step. The state must never be zero, because shifts and
  // xors of zero give zero again; a non-zero state stays non-zero, so the starting value is enough
  // to ensure this.
  std::uint64_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return m_state;
  }
  // Gives a number from 0 to n - 1, so below(60) ends at 59. n must be positive: zero would divide
  // by zero, and a negative n would turn into a huge unsigned divisor.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Fills the 22 "x" places of the template with random hex digits and leaves the rest, so the
  // version digit 7 and the variant digit 8 stay where a version 7 UUID has them.
  std::string uuid() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s = "0190a3c4-xxxx-7xxx-8xxx-xxxxxxxxxxxx";
    for (char& c : s)
      if (c == 'x') c = hex[below(16)];
    return s;
  }
  // A sealed document in base64: version byte, nonce, ciphertext and tag.
  std::string sealed(int plaintext_bytes) {
    static constexpr char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Nothing is encrypted here; the text just gets the length and alphabet of a sealed document.
    // A plaintext of 60 bytes counts as 1 + 24 + 60 + 16 = 101 raw bytes.
    int raw = 1 + 24 + plaintext_bytes + 16;
    std::string s;
    // Base64 writes 4 characters for every 3 bytes, with the last group rounded up: 101 raw bytes
    // make 34 groups, so 136 characters.
    for (int i = 0; i < (raw + 2) / 3 * 4; ++i) s += b64[below(64)];
    // Overwrites the tail with padding so that the length stays a multiple of 4. 101 % 3 is 2,
    // which gives one "="; a remainder of 1 gives two, and a remainder of 0 skips the step.
    if (raw % 3) s.replace(s.size() - (3 - raw % 3), 3 - raw % 3, std::string(3 - raw % 3, '='));
    return s;
  }
  // Days stop at 28 so that the date exists in whichever month is drawn. The text is 24 characters
  // long, which fits the buffer with its terminating zero.
  std::string time() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2026-%02d-%02dT%02d:%02d:%02d.%03dZ", 1 + below(12), 1 + below(28),
                  below(24), below(60), below(60), below(1000));
    return buf;
  }

 private:
  std::uint64_t m_state = 0x9E3779B97F4A7C15ULL;
};

// Keeps the value in about `percent` of the calls and gives JSON null otherwise. The caller has
// already built the value by then, so its random draws are used up even when null is returned.
template <class T>
nlohmann::ordered_json maybe(Source& src, int percent, T value) {
  return src.below(100) < percent ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

// Fields without a value are written as explicit nulls rather than left out, so the parsers still
// have to read their keys.
nlohmann::ordered_json subtask(Source& src) {
  nlohmann::ordered_json s;
  s["id"] = src.uuid();
  s["encryptedContent"] = src.sealed(40 + src.below(80));
  s["contentVersion"] = src.below(5);
  s["isCompleted"] = src.below(2) == 0;
  s["dueAt"] = maybe(src, 30, src.time());
  s["priority"] = "Medium";
  s["isBlocked"] = false;
  s["workflowStateId"] = nullptr;
  s["taskKeyProjectId"] = nullptr;
  s["taskKeyNumber"] = nullptr;
  s["taskKeyEncryptedPrefix"] = nullptr;
  s["recurrenceSeriesId"] = nullptr;
  s["recurrenceFrequency"] = "None";
  s["seriesKeyEpoch"] = nullptr;
  s["resourceId"] = nullptr;
  s["resourceKind"] = nullptr;
  s["assigneeUserId"] = nullptr;
  s["assigneeAgentId"] = nullptr;
  s["assigneeDisplayName"] = nullptr;
  s["sortOrder"] = src.below(10);
  s["createdAt"] = src.time();
  s["completedAt"] = nullptr;
  return s;
}

// Builds one task whose fields agree with each other. Facts that several fields depend on are
// drawn once and reused, and fields that look back at earlier ones must stay below them.
// ordered_json keeps insertion order, so the order of these statements is also the key order in
// the text.
nlohmann::ordered_json task(Source& src) {
  static const char* priorities[] = {"Low", "Medium", "High", "Critical"};
  // "None" fills three of the six places, so about half of the tasks do not recur.
  static const char* frequencies[] = {"None", "None", "None", "Daily", "Weekly", "Monthly"};
  bool shared = src.below(4) == 0;
  bool keyed = src.below(2) == 0;
  // Held in a variable because a keyed task repeats the same id in taskKeyProjectId.
  std::string project = src.uuid();
  nlohmann::ordered_json t;
  t["id"] = src.uuid();
  t["encryptedContent"] = src.sealed(60 + src.below(400));
  t["contentVersion"] = src.below(20);
  t["isCompleted"] = src.below(5) == 0;
  t["canceledAt"] = maybe(src, 3, src.time());
  t["dueAt"] = maybe(src, 50, src.time());
  // Gives multiples of 15 from 15 to 120, since below(8) ends at 7 and 15 * (1 + 7) is 120.
  t["durationMinutes"] = maybe(src, 30, 15 * (1 + src.below(8)));
  t["projectId"] = project;
  t["projectEncryptedContent"] = src.sealed(20 + src.below(30));
  t["projectResourceId"] = shared ? nlohmann::ordered_json(src.uuid()) : nlohmann::ordered_json(nullptr);
  t["projectSectionId"] = maybe(src, 40, src.uuid());
  // Reads back the section id written just above, so a section name appears exactly when there is
  // a section.
  t["projectSectionEncryptedContent"] = t["projectSectionId"].is_null()
                                            ? nlohmann::ordered_json(nullptr)
                                            : nlohmann::ordered_json(src.sealed(20));
  t["workflowStateId"] = maybe(src, 30, src.uuid());
  t["taskKeyProjectId"] = keyed ? nlohmann::ordered_json(project) : nlohmann::ordered_json(nullptr);
  t["taskKeyNumber"] = keyed ? nlohmann::ordered_json(1 + src.below(5000)) : nlohmann::ordered_json(nullptr);
  t["taskKeyEncryptedPrefix"] =
      keyed ? nlohmann::ordered_json(src.sealed(12)) : nlohmann::ordered_json(nullptr);
  t["parentTaskId"] = maybe(src, 10, src.uuid());
  t["resourceId"] = shared ? nlohmann::ordered_json(src.uuid()) : nlohmann::ordered_json(nullptr);
  t["resourceKind"] = shared ? nlohmann::ordered_json("Project") : nlohmann::ordered_json(nullptr);
  t["orgId"] = maybe(src, 10, src.uuid());
  t["assigneeUserId"] = maybe(src, 20, src.uuid());
  t["assigneeAgentId"] = nullptr;
  t["assigneeDisplayName"] = t["assigneeUserId"].is_null() ? nlohmann::ordered_json(nullptr)
                                                           : nlohmann::ordered_json("Ana Str\u00f6m");
  t["labelDetails"] = nlohmann::ordered_json::array();
  // The count, 0 to 3, is drawn once in the initializer and then counted down; drawing it in the
  // condition would pick a new limit on every turn. The braced pairs each begin with a string,
  // which makes nlohmann build an object instead of nested arrays.
  for (int i = src.below(4); i > 0; --i)
    t["labelDetails"].push_back({{"id", src.uuid()}, {"encryptedContent", src.sealed(16)}});
  t["subtasks"] = nlohmann::ordered_json::array();
  // About one task in five gets subtasks, then 1 to 3 of them.
  for (int i = src.below(5) == 0 ? 1 + src.below(3) : 0; i > 0; --i) t["subtasks"].push_back(subtask(src));
  t["attachments"] = nlohmann::ordered_json::array();
  if (src.below(8) == 0) {
    t["attachments"].push_back({{"id", src.uuid()},
                                {"encryptedContent", src.sealed(40)},
                                {"contentType", "image/png"},
                                {"localPath", nullptr},
                                {"sizeBytes", 1000 + src.below(1000000)},
                                {"createdAt", src.time()}});
  }
  // Taken from the finished array so that count and contents agree; it has to come after the loop
  // that fills it.
  t["subtaskCount"] = t["subtasks"].size();
  t["completedSubtaskCount"] = 0;
  t["attachmentCount"] = t["attachments"].size();
  t["priority"] = priorities[src.below(4)];
  t["isBlocked"] = src.below(10) == 0;
  std::string frequency = frequencies[src.below(6)];
  // Decides the series id, interval and key epoch together, so a task with frequency "None" gets
  // null, 0 and null for them.
  bool recurring = frequency != "None";
  t["recurrenceSeriesId"] = recurring ? nlohmann::ordered_json(src.uuid()) : nlohmann::ordered_json(nullptr);
  t["recurrenceFrequency"] = frequency;
  t["recurrenceInterval"] = recurring ? 1 + src.below(3) : 0;
  t["recurrenceDaysMask"] =
      frequency == "Weekly" ? nlohmann::ordered_json(42) : nlohmann::ordered_json(nullptr);
  t["recurrenceEndsOn"] = nullptr;
  t["recurrenceCount"] = nullptr;
  t["recurrenceFromCompletion"] = false;
  t["recurrencePaused"] = false;
  t["seriesKeyEpoch"] = recurring ? nlohmann::ordered_json(src.below(3)) : nlohmann::ordered_json(nullptr);
  t["createdAt"] = src.time();
  t["completedAt"] =
      t["isCompleted"].get<bool>() ? nlohmann::ordered_json(src.time()) : nlohmann::ordered_json(nullptr);
  return t;
}

// Builds the text on the first call and returns the same string afterwards, so the three
// benchmarks read identical bytes. The DOM it is dumped from is freed when the lambda returns.
const std::string& page_set() {
  static const std::string text = [] {
    Source src;
    nlohmann::ordered_json page = nlohmann::ordered_json::array();
    for (int i = 0; i < k_tasks; ++i) page.push_back(task(src));
    return page.dump();
  }();
  return text;
}

// The records are destroyed at the end of each turn, so the measured time covers freeing them as
// well as reading them.
void read_into_tasks(benchmark::State& state) {
  const std::string& text = page_set();
  for (auto _ : state) {
    auto tasks = korvella::json::read_json_document<std::vector<korvella::records::Task>>(text);
    // Keeps a failed or short read from being reported as a fast one. SkipWithError does not leave
    // the loop body by itself, so the line below still runs in that turn.
    if (!tasks || tasks->size() != k_tasks) state.SkipWithError("the page set did not read");
    benchmark::DoNotOptimize(tasks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void nlohmann_parse(benchmark::State& state) {
  const std::string& text = page_set();
  for (auto _ : state) {
    // Plain json sorts object keys, unlike the ordered_json that the page was built with, so this
    // DOM does not keep the order of the text.
    auto dom = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void simdjson_dom_parse(benchmark::State& state) {
  const std::string& text = page_set();
  // simdjson may read past the end of its input and needs spare bytes there. The padded copy is
  // made before the loop, so copying is not timed.
  simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  // Reserves the parser's buffers up front and reuses them on every turn, which leaves parsing
  // alone in the measured time.
  if (parser.allocate(padded.size())) state.SkipWithError("simdjson could not allocate");
  for (auto _ : state) {
    // The result points into memory owned by the parser and is invalidated by the next parse, so
    // it must not be kept beyond this turn.
    auto dom = parser.parse(padded);
    if (dom.error()) state.SkipWithError("simdjson refused the page set");
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// These function names are also the keys that main looks up in the reporter. After a rename in one
// place only, the lookup gives 0 and the ratio line is not printed.
BENCHMARK(read_into_tasks)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjson_dom_parse)->Unit(benchmark::kMillisecond);

// Prints the runs as usual and keeps each run's time per iteration, so that the
// ratios come from this one run (the median of the repetitions, if any).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The library reports the total time of a run, so dividing by the iterations gives seconds per
  // iteration; the check for iterations above zero protects that division.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        m_seconds[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                        static_cast<double>(run.iterations));
      else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        m_medians[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    // Without this call to the base class the usual console table would not appear.
    ConsoleReporter::ReportRuns(runs);
  }
  // Prefers the median computed by the library and otherwise takes the middle of the kept times,
  // sorting a copy because the method is const. For an even count it picks the upper middle: of
  // four times, index 2, the third smallest. A name that never ran, for example because of a
  // filter, gives 0.
  double median_seconds(const std::string& name) const {
    if (auto m = m_medians.find(name); m != m_medians.end()) return m->second;
    auto it = m_seconds.find(name);
    if (it == m_seconds.end()) return 0;
    std::vector<double> times = it->second;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> m_seconds;
  std::map<std::string, double> m_medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Calling page_set here builds the page before any benchmark starts.
  std::printf("page set: %d tasks, %zu bytes\n", k_tasks, page_set().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.median_seconds("read_into_tasks");
  double nlohmann = reporter.median_seconds("nlohmann_parse");
  double simd = reporter.median_seconds("simdjson_dom_parse");
  // The time of nlohmann is on top, so a larger number is better for our reader: 30 ms against 20
  // ms prints 1.50x. The checks skip the line when either benchmark did not run.
  if (ours > 0 && nlohmann > 0)
    std::printf("read_into_tasks is %.2fx as fast as nlohmann_parse\n", nlohmann / ours);
  // The ratio is turned round here: above 1 means that our reader is slower than simdjson.
  if (ours > 0 && simd > 0)
    std::printf("read_into_tasks takes %.2fx the time of simdjson_dom_parse\n", ours / simd);
  benchmark::Shutdown();
  return 0;
}
