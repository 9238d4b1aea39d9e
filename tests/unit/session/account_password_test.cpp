/*
 * Checks where the account password comes from: the value passed in, then KORVELLA_PASSWORD, then
 * the credential store. An empty value at one step hands over to the next, and when nothing is
 * left the result is a Config error whose message lists the ways to supply a password. Saved
 * passwords go in through store_account_password and are looked up again by email.
 */
#include "session/account_password.hpp"

#include <gtest/gtest.h>

#include "session/recording_store.hpp"
#include "support/memory_credential_store.hpp"
#include "support/scoped_env.hpp"

namespace korvella::session {
namespace {

using korvella::testing::ScopedEnv;
using testing::RecordingStore;

TEST(ResolveAccountPassword, GivenThenEnvironmentThenStore) {
  const std::string email = "me@example.com";
  RecordingStore store;
  ASSERT_TRUE(store_account_password(store, email, "stored pw"));
  {
    // The blanks around the value are part of the password, so it must come back untrimmed.
    ScopedEnv env("KORVELLA_PASSWORD", "  env pw ");
    EXPECT_EQ(resolve_account_password(store, email, SecretString("given"))->view(), "given");
    EXPECT_EQ(resolve_account_password(store, email, SecretString(""))->view(), "  env pw ");
    EXPECT_EQ(resolve_account_password(store, email, std::nullopt)->view(), "  env pw ");
  }
  {
    ScopedEnv env("KORVELLA_PASSWORD", "");
    EXPECT_EQ(resolve_account_password(store, email, std::nullopt)->view(), "stored pw");
  }
  ScopedEnv env("KORVELLA_PASSWORD", std::nullopt);
  EXPECT_EQ(resolve_account_password(store, email, std::nullopt)->view(), "stored pw");
  // The saved password is now an empty one, which must count as none: the entry exists, but the
  // resolve still fails.
  store.put(k_password_service, email, "");
  const auto none = resolve_account_password(store, email, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(
      none.error().message(),
      "no account password found: pass it explicitly, set KORVELLA_PASSWORD, or store it in the OS keychain "
      "(service 'korvella-mcp', user = account email)");
}

TEST(ResolveAccountPassword, AStoreThatCannotBeReadIsNamedBesideNoPassword) {
  korvella::testing::MemoryCredentialStore store;
  store.fail_with(platform::store_unavailable("the keyring is locked"));
  {
    // Another source still serves: the store's failure does not matter then.
    ScopedEnv env("KORVELLA_PASSWORD", "env pw");
    EXPECT_EQ(resolve_account_password(store, "me@example.com", std::nullopt)->view(), "env pw");
  }
  ScopedEnv env("KORVELLA_PASSWORD", std::nullopt);
  // With no source left, the reason the store gave is added after the usual message, and the kind
  // of error stays Config.
  const auto none = resolve_account_password(store, "me@example.com", std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(
      none.error().message(),
      "no account password found: pass it explicitly, set KORVELLA_PASSWORD, or store it in the OS keychain "
      "(service 'korvella-mcp', user = account email); the credential store (memory store) could not be "
      "read: Couldn't access platform secure storage: the keyring is locked");
}

TEST(Credentials, TwoAccountsSideBySide) {
  RecordingStore store;
  ASSERT_TRUE(store_account_password(store, "a@example.com", "pa"));
  ASSERT_TRUE(store_account_password(store, "b@example.com", "pb"));
  // With the variable unset, each password can come only from the entry for its own email.
  ScopedEnv env("KORVELLA_PASSWORD", std::nullopt);
  EXPECT_EQ(resolve_account_password(store, "a@example.com", std::nullopt)->view(), "pa");
  EXPECT_EQ(resolve_account_password(store, "b@example.com", std::nullopt)->view(), "pb");
}

}  // namespace
}  // namespace korvella::session
