/*
 * The credential store is chosen from a table of variables, passed in place of the process
 * environment. open_credential_store returns an error when the choice cannot be met, while
 * open_credential_store_or_unreachable returns a store even then and leaves the reason to its
 * calls.
 */
#include "session/credential_store_factory.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/file_credential_store.hpp"
#include "support/scoped_env.hpp"

namespace korvella::session {
namespace {

using testing::env_table;

TEST(OpenCredentialStore, TheFileStoreWhenAskedFor) {
  auto store =
      open_credential_store(env_table({{"KORVELLA_CREDENTIAL_STORE", "file"}, {"KORVELLA_CONFIG_DIR", "/c"}}));
  ASSERT_TRUE(store) << store.error().display();
  // The factory returns a pointer to the interface; the cast gives null unless the file store is
  // behind it.
  auto* file = dynamic_cast<platform::FileCredentialStore*>(store->get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->directory(), std::filesystem::path("/c/credentials"));
}

TEST(OpenCredentialStore, ConfigErrorsSayWhatToDo) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string fragment;
  };
  // A blank store name counts as not set and leads to the Secret Service, like the first case. The
  // file store needs a directory, from KORVELLA_CONFIG_DIR or HOME, so with neither the error
  // names the variable to set.
  const Case cases[] = {
      // No session bus at all: a Secret Service cannot be reached.
      {{{"HOME", "/h"}}, "set KORVELLA_CREDENTIAL_STORE=file"},
      {{{"KORVELLA_CREDENTIAL_STORE", "  "}, {"HOME", "/h"}}, "start one"},
      // A bus address that leads nowhere.
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvella-bus"}},
       "Secret Service is not reachable"},
      {{{"KORVELLA_CREDENTIAL_STORE", "file"}}, "set KORVELLA_CONFIG_DIR"},
      {{{"KORVELLA_CREDENTIAL_STORE", "keychain"}, {"HOME", "/h"}}, "unknown credential store 'keychain'"},
  };
  for (const Case& c : cases) {
    auto store = open_credential_store(env_table(c.env));
    ASSERT_FALSE(store) << c.fragment;
    EXPECT_EQ(store.error().kind(), CliError::Kind::Config);
    EXPECT_NE(store.error().display().find(c.fragment), std::string::npos) << store.error().display();
  }
}

TEST(OpenCredentialStoreOrUnreachable, NamesTheStoreAskedForAndFailsEveryCallWithWhy) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {{{"HOME", "/h"}}, "Secret Service", "the Secret Service is not reachable"},
      {{{"KORVELLA_CREDENTIAL_STORE", "file"}}, "file store", "needs a configuration directory"},
      {{{"KORVELLA_CREDENTIAL_STORE", "vault"}, {"HOME", "/h"}},
       "KORVELLA_CREDENTIAL_STORE=vault",
       "unknown credential store 'vault'"},
  };
  for (const Case& c : cases) {
    const auto store = open_credential_store_or_unreachable(env_table(c.env));
    EXPECT_EQ(store->name(), c.name);
    // Opening gave no error, so the call itself has to say why the store cannot be used.
    const auto read = store->read("korvella-mcp", "me@example.com");
    ASSERT_FALSE(read) << c.name;
    EXPECT_NE(read.error().message.find(c.reason), std::string::npos) << read.error().message;
  }
  const auto file = open_credential_store_or_unreachable(
      env_table({{"KORVELLA_CREDENTIAL_STORE", "file"}, {"HOME", "/h"}}));
  // HOME alone puts the store under .config/korvella/cli, whereas KORVELLA_CONFIG_DIR is used
  // directly, as "/c/credentials" above shows.
  EXPECT_EQ(file->name(), "file store under /h/.config/korvella/cli/credentials");
}

}  // namespace
}  // namespace korvella::session
