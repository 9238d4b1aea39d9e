// What a login costs next to its key derivations. The password login derives
// twice (the auth secret, then the key that unwraps the data key); opening from
// cached tokens derives once. Against the service simulator, whose account is
// made with the same Argon2id settings as the bare derivation here:
//
//   bench/run_session_bench.sh   (starts the simulator and runs this binary)
//
// Without KORVELLA_BENCH_API_URL only the bare derivation runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "crypto/password_kdf.hpp"
#include "platform/credential_store.hpp"
#include "session/account_password.hpp"
#include "session/open.hpp"
#include "session/password_login.hpp"
#include "session/token_cache.hpp"

namespace {

using namespace korvella;

constexpr std::uint64_t k_mem_limit = 16777216;  // the simulator's default settings
constexpr std::uint32_t k_ops_limit = 2;

const char* env(const char* name) { return std::getenv(name); }

// The version gate records its time here, so only the first opening asks.
class MemoryStore final : public platform::CredentialStore {
 public:
  platform::StoreResult<std::optional<SecretString>> read(std::string_view service,
                                                          std::string_view user) override {
    const auto it = m_entries.find({std::string(service), std::string(user)});
    if (it == m_entries.end()) return std::optional<SecretString>{};
    return std::optional<SecretString>(SecretString(it->second));
  }
  platform::StoreResult<void> write(std::string_view service, std::string_view user,
                                    std::string_view text) override {
    m_entries[{std::string(service), std::string(user)}] = std::string(text);
    return {};
  }
  platform::StoreResult<void> erase(std::string_view service, std::string_view user) override {
    m_entries.erase({std::string(service), std::string(user)});
    return {};
  }

 private:
  std::map<std::pair<std::string, std::string>, std::string> m_entries;
};

void argon2id_bare(benchmark::State& state) {
  const std::string password = "correct horse battery staple";
  const Bytes salt(16, 7);
  for (auto _ : state) {
    auto key = crypto::derive_argon2id_key(as_bytes(password), salt, k_mem_limit, k_ops_limit);
    if (!key) state.SkipWithError("derivation failed");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(argon2id_bare)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Account {
  session::AccountContext context;
  std::string password;
};

std::optional<Account> bench_account() {
  const char* url = env("KORVELLA_BENCH_API_URL");
  const char* email = env("KORVELLA_BENCH_EMAIL");
  const char* password = env("KORVELLA_BENCH_PASSWORD");
  if (!url || !email || !password) return std::nullopt;
  return Account{session::new_account_context(url, email), password};
}

void password_login(benchmark::State& state) {
  const auto account = bench_account();
  if (!account) return state.SkipWithError("KORVELLA_BENCH_API_URL, _EMAIL and _PASSWORD are not set");
  MemoryStore store;
  for (auto _ : state) {
    auto session = session::login_with_password(account->context, account->password, {}, store);
    if (!session) return state.SkipWithError(session.error().display().c_str());
  }
}
BENCHMARK(password_login)->Unit(benchmark::kMillisecond)->UseRealTime();

void open_from_cached_tokens(benchmark::State& state) {
  const auto account = bench_account();
  if (!account) return state.SkipWithError("KORVELLA_BENCH_API_URL, _EMAIL and _PASSWORD are not set");
  MemoryStore store;
  auto first = session::login_with_password(account->context, account->password, {}, store);
  if (!first) return state.SkipWithError(first.error().display().c_str());
  session::save_session_tokens(store, account->context.email, *first);
  (void)store.write(session::k_password_service, account->context.email, account->password);
  const session::AccountFlags flags{account->context.api_url, account->context.email, std::nullopt};
  for (auto _ : state) {
    auto opened = session::open(flags, store);
    if (!opened) return state.SkipWithError(opened.error().display().c_str());
  }
}
BENCHMARK(open_from_cached_tokens)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
