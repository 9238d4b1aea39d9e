/*
 * Drives log_in and log_out with scripted terminals and several kinds of credential store, and
 * checks what is prompted, which error comes back and what the store holds afterwards. The login
 * tests stop early, at a missing email or an empty password. The purge test runs once for each
 * StoreKind, and a last test covers a store that refuses to list its entries.
 */
#include "session/account_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <span>

#include "crypto/blake2b.hpp"
#include "platform/environment.hpp"
#include "platform/file_credential_store.hpp"
#include "platform/secret_service_store.hpp"
#include "session/account_password.hpp"
#include "session/credential_entry.hpp"
#include "session/profile.hpp"
#include "session/recording_store.hpp"
#include "session/token_cache.hpp"
#include "support/fake_terminal.hpp"
#include "support/memory_credential_store.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace korvella::session {
namespace {

using korvella::testing::MemoryCredentialStore;
using korvella::testing::RecordingStore;
using korvella::testing::ScopedEnv;
using testing_support::FakeTerminal;

// A login that finds no email anywhere ends before any password is read or any
// request is made, and leaves the store as it was.
TEST(LogIn, WithoutAnEmailItAsksOnlyATerminal) {
  // Unset for the whole test, so that a value in the environment of the machine running it cannot
  // supply an email.
  ScopedEnv email("KORVELLA_EMAIL", std::nullopt);
  ScopedEnv api_url("KORVELLA_API_URL", "http://127.0.0.1:9");
  struct Case {
    const char* what;
    FakeTerminal terminal;
    std::string error;
  };
  // The pipe has a password ready, so a count of zero pipe reads shows that the email is checked
  // first. At a terminal, an answer of nothing, of a line break or of blanks alone counts as no
  // email and gives the shorter message.
  Case cases[] = {
      {"not a terminal", FakeTerminal::pipe(std::optional<std::string>("pw\n")),
       "configuration error: no account email: pass --email, set KORVELLA_EMAIL, or run `korvella auth "
       "login` "
       "interactively"},
      {"end of input at the prompt", FakeTerminal::terminal({}, {"pw"}),
       "configuration error: an account email is required"},
      {"only a line break", FakeTerminal::terminal({"\r\n"}, {"pw"}),
       "configuration error: an account email is required"},
      {"only blanks", FakeTerminal::terminal({" \t \n"}, {"pw"}),
       "configuration error: an account email is required"},
  };
  for (Case& c : cases) {
    MemoryCredentialStore store;
    auto outcome = log_in(AccountFlags{}, store, c.terminal, {});
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_EQ(outcome.error().display(), c.error) << c.what;
    EXPECT_EQ(c.terminal.pipe_reads(), 0) << c.what;
    EXPECT_TRUE(store.entries().empty()) << c.what;
  }
}

TEST(LogIn, ATerminalIsAskedForTheEmailOnlyWhenNoSourceNamesOne) {
  ScopedEnv email("KORVELLA_EMAIL", std::nullopt);
  ScopedEnv password("KORVELLA_PASSWORD", std::nullopt);
  MemoryCredentialStore store;
  // The password answer is empty, so the login stops right after the prompts.
  auto terminal = FakeTerminal::terminal({"typed@example.com\n"}, {""});
  ASSERT_FALSE(log_in(AccountFlags{}, store, terminal, {}));
  EXPECT_EQ(terminal.prompts(), (std::vector<std::string>{"Email: ", "Password: "}));

  auto flagged = FakeTerminal::terminal({}, {""});
  AccountFlags given;
  given.email = "given@example.com";
  ASSERT_FALSE(log_in(given, store, flagged, {}));
  EXPECT_EQ(flagged.prompts(), std::vector<std::string>{"Password: "});
}

// The name does two jobs: it ends the test's name, so it may hold only letters, digits and
// underscores, and SetUp compares it with "KeyringDaemon" to decide on a skip. When make returns
// null, SetUp fails.
struct StoreKind {
  std::string name;
  std::function<std::unique_ptr<platform::CredentialStore>(const std::filesystem::path& scratch)> make;
};

// One account logged in under several spellings of its email: a purge named
// by any of them drops the password and the session of each, and nothing of
// another account's, in every kind of store. The Secret Service instance runs
// under CTest's keyring daemon (tests/platform/with_keyring_daemon.sh).
class PurgeOfSpellings : public ::testing::TestWithParam<StoreKind> {
 protected:
  // GoogleTest does not run the test body after a skip or a fatal failure here, so the body can
  // use m_store without a null check.
  void SetUp() override {
    if (GetParam().name == "KeyringDaemon" && std::getenv("KORVELLA_TEST_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs a keyring daemon (run through CTest)";
    m_store = GetParam().make(m_temp.path());
    ASSERT_NE(m_store, nullptr);
  }
  // Declared before m_store, so that the store is destroyed first and the directory that may hold
  // its file goes after it.
  korvella::testing::TempDir m_temp;
  std::unique_ptr<platform::CredentialStore> m_store;
};

TEST_P(PurgeOfSpellings, DropsThePasswordAndSessionOfEverySpellingOfTheEmail) {
  platform::CredentialStore& store = *m_store;
  // The first three are one address in different letter case or with a leading blank, and the
  // fourth is another account. The order matters: first(3) below takes the spellings that must be
  // gone.
  const std::string_view emails[] = {"ada@x.example", "Ada@X.example", " ADA@x.example", "bob@x.example"};
  for (const std::string_view email : emails) {
    ASSERT_TRUE(store_account_password(store, email, "pw"));
    ASSERT_TRUE(
        write_token_cache(store, email, CachedToken{"Bearer", SecretString("a"), SecretString("r"), {}}));
  }
  // The profile is spelled differently from the flag, and the purge must drop it all the same.
  ASSERT_TRUE(save_profile(store, Profile{"Ada@X.example", "https://a"}));
  AccountFlags flags;
  flags.email = "ada@x.example";
  auto out = log_out(flags, Purge::yes, store);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_FALSE(out->kept_profile);
  for (const std::string_view email : std::span(emails).first(3)) {
    EXPECT_FALSE(CredentialEntry(store, k_password_service, email).read()) << email;
    EXPECT_FALSE(read_token_cache(store, email)) << email;
  }
  EXPECT_TRUE(CredentialEntry(store, k_password_service, "bob@x.example").read());
  EXPECT_TRUE(read_token_cache(store, "bob@x.example"));
  EXPECT_FALSE(load_profile(store));
  // The memory store and the temporary file end with the test, but a keyring daemon keeps its
  // entries, so the second account is removed by hand.
  ASSERT_TRUE(CredentialEntry(store, k_password_service, "bob@x.example").remove());
  ASSERT_TRUE(clear_token_cache(store, "bob@x.example"));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PurgeOfSpellings,
    ::testing::Values(
        StoreKind{"Memory",
                  [](const std::filesystem::path&) -> std::unique_ptr<platform::CredentialStore> {
                    return std::make_unique<MemoryCredentialStore>();
                  }},
        StoreKind{"File",
                  [](const std::filesystem::path& scratch) -> std::unique_ptr<platform::CredentialStore> {
                    return std::make_unique<platform::FileCredentialStore>(scratch / "config" / "credentials",
                                                                           &crypto::blake2b_128_hex);
                  }},
        StoreKind{"KeyringDaemon",
                  [](const std::filesystem::path&) -> std::unique_ptr<platform::CredentialStore> {
                    auto store = platform::SecretServiceStore::connect(platform::process_env());
                    // ASSERT macros need a function that returns void, so this lambda records the
                    // failure with EXPECT and returns null, which SetUp turns into a stop.
                    EXPECT_TRUE(store) << store.error().message;
                    if (!store) return nullptr;
                    return std::move(*store);
                  }}),
    [](const ::testing::TestParamInfo<StoreKind>& info) { return info.param.name; });

// A store that cannot say which spellings it holds: the purge stops before any password goes.
TEST(LogOut, APurgeWhoseStoreCannotListItsEntriesDropsNoPassword) {
  RecordingStore store;
  ASSERT_TRUE(store_account_password(store, "ada@x.example", "pw"));
  // Set only after the password is saved. The flag gives one spelling and only the store knows the
  // others, so the purge needs the list; without it, it reports an error and the password stays.
  store.refuse_listing = true;
  AccountFlags flags;
  flags.email = "ada@x.example";
  const auto out = log_out(flags, Purge::yes, store);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().display(), "configuration error: keychain purge failed: store refused");
  EXPECT_TRUE(store.text(k_password_service, "ada@x.example"));
}

}  // namespace
}  // namespace korvella::session
