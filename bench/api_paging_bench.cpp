// Lists every task of a (local) service once through the API client and prints
// the number of tasks and the wall time of the listing in microseconds.
//   api_paging_bench <base-url>
#include <chrono>
#include <cstdio>
#include <string>

#include "api/api_client.hpp"
#include "api/json_decoder.hpp"
#include "endpoints/task_listing.hpp"
#include "json/record.hpp"
#include "platform/memory_reuse.hpp"

namespace {

using namespace korvella;

// The part of a task the listing itself reads.
struct BenchTask {
  std::string id;
  std::string created_at;
};

}  // namespace

namespace korvella::json {
const RecordTable& record_table(Tag<BenchTask>) {
  static constexpr FieldSpec fields[] = {
      field<&BenchTask::id>("id", Presence::required),
      field<&BenchTask::created_at>("createdAt", Presence::required),
  };
  static constexpr RecordTable table{"Task", fields};
  return table;
}
}  // namespace korvella::json

namespace {

class BenchSession : public api::TokenSession {
 public:
  explicit BenchSession(api::ApiClient client) : m_client(std::move(client)) {}
  const api::ApiClient& client() const override { return m_client; }
  SecretString access_token() const override { return SecretString("bench-token"); }
  Result<void> refresh() override { return std::unexpected(CliError::unauthorized()); }

 private:
  api::ApiClient m_client;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: api_paging_bench <base-url>\n");
    return 2;
  }
  // The allocator runs as in both programs.
  platform::keep_freed_memory_for_reuse();
  auto start = std::chrono::steady_clock::now();
  auto client = api::new_client(argv[1]);
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().display().c_str());
    return 1;
  }
  BenchSession session(std::move(*client));
  auto tasks = endpoints::list_all_tasks<BenchTask>(
      session, api::json_decoder<std::vector<BenchTask>>(),
      [](const BenchTask& a, const BenchTask& b) { return a.created_at < b.created_at; });
  auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  if (!tasks) {
    std::fprintf(stderr, "%s\n", tasks.error().display().c_str());
    return 1;
  }
  std::printf("%zu %lld\n", tasks->size(), static_cast<long long>(elapsed.count()));
  return 0;
}
