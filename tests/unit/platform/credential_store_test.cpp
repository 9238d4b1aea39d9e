// The behaviour every credential store shares, run against each implementation.
// The Secret Service instance needs a running keyring daemon: CTest starts one in
// a private D-Bus session and sets KORVELLA_TEST_SECRET_SERVICE (see
// tests/platform/with_keyring_daemon.sh); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "crypto/blake2b.hpp"
#include "platform/file_credential_store.hpp"
#include "platform/secret_service_store.hpp"
#include "support/memory_credential_store.hpp"
#include "support/temp_dir.hpp"

namespace korvella::platform {
namespace {

// One implementation under test: the name appears in test names and in the skip check of SetUp,
// and make builds a store, using the scratch folder if it needs one.
struct StoreKind {
  std::string name;
  std::function<std::unique_ptr<CredentialStore>(const std::filesystem::path& scratch)> make;
};

// Each TEST_P below runs once per StoreKind against a new store object, so a rule written here has
// to hold for every implementation listed in the instantiation.
class CredentialStoreContract : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    // The skip returns before a store is made, and gtest then leaves out the test body but still
    // calls TearDown, which is why that checks m_store. The name has to match the one in the
    // instantiation below.
    if (GetParam().name == "KeyringDaemon" && std::getenv("KORVELLA_TEST_SECRET_SERVICE") == nullptr) {
      GTEST_SKIP() << "needs a keyring daemon (run through CTest)";
    }
    m_store = GetParam().make(m_temp.path());
    ASSERT_NE(m_store, nullptr);
    // Entries of one test never meet those of another, even in a shared keyring.
    m_service =
        "korvella-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!m_store) return;
    // A keyring outlives the test, so what a failed test left is cleared here. Erasing a missing
    // entry is fine, hence one list for all tests. A test that writes another user has to extend
    // the list, and one that writes to another service has to erase that entry itself.
    for (const char* user :
         {"a@example.com", "A@Example.com", "a@example.com#0", "b@example.com", "../x/../y", ""}) {
      (void)m_store->erase(m_service, user);
    }
  }

  // Flattens the two layers of a read: an error fails the test and a missing entry gives nullopt,
  // while an empty secret gives an empty string.
  std::optional<std::string> read_text(std::string_view user) {
    auto r = m_store->read(m_service, user);
    EXPECT_TRUE(r) << r.error().message;
    if (!r || !*r) return std::nullopt;
    return std::string((*r)->view());
  }

  // Declared before m_store so that it is destroyed after it: a store's folder outlasts the store.
  testing::TempDir m_temp;
  std::unique_ptr<CredentialStore> m_store;
  // gtest's test name includes the parameter, for example
  // korvella-test-WriteReadReplaceDelete/File, so the stores are kept apart as well.
  std::string m_service;
};

TEST_P(CredentialStoreContract, AMissingEntryReadsAsNoneAndDeletesFine) {
  EXPECT_EQ(read_text("a@example.com"), std::nullopt);
  EXPECT_TRUE(m_store->erase(m_service, "a@example.com"));
}

TEST_P(CredentialStoreContract, WriteReadReplaceDelete) {
  ASSERT_TRUE(m_store->write(m_service, "a@example.com", "first"));
  EXPECT_EQ(read_text("a@example.com"), "first");
  ASSERT_TRUE(m_store->write(m_service, "a@example.com", "second, longer than the first \xc3\xa9"));
  EXPECT_EQ(read_text("a@example.com"), "second, longer than the first \xc3\xa9");
  ASSERT_TRUE(m_store->erase(m_service, "a@example.com"));
  EXPECT_EQ(read_text("a@example.com"), std::nullopt);
}

// One user name is the start of another, one looks like a path, and one user occurs under two
// services; erasing it under one leaves the other.
TEST_P(CredentialStoreContract, EntriesAreKeptApartByServiceAndUser) {
  ASSERT_TRUE(m_store->write(m_service, "a@example.com", "count"));
  ASSERT_TRUE(m_store->write(m_service, "a@example.com#0", "chunk zero"));
  ASSERT_TRUE(m_store->write(m_service, "../x/../y", "odd user name"));
  ASSERT_TRUE(m_store->write(m_service + "-other", "a@example.com", "other service"));
  EXPECT_EQ(read_text("a@example.com"), "count");
  EXPECT_EQ(read_text("a@example.com#0"), "chunk zero");
  EXPECT_EQ(read_text("../x/../y"), "odd user name");
  EXPECT_EQ(read_text("b@example.com"), std::nullopt);
  ASSERT_TRUE(m_store->erase(m_service + "-other", "a@example.com"));
  EXPECT_EQ(read_text("a@example.com"), "count");
}

TEST_P(CredentialStoreContract, ListsTheUsersOfAServicesEntries) {
  ASSERT_TRUE(m_store->write(m_service, "a@example.com", "one spelling"));
  ASSERT_TRUE(m_store->write(m_service, "A@Example.com", "another"));
  ASSERT_TRUE(m_store->write(m_service + "-other", "b@example.com", "other service"));
  auto users = m_store->users(m_service);
  ASSERT_TRUE(users) << users.error().message;
  // The order of users() is not part of the contract. After sorting, 'A' (0x41) comes before 'a'
  // (0x61).
  std::ranges::sort(*users);
  EXPECT_EQ(*users, (std::vector<std::string>{"A@Example.com", "a@example.com"}));
  ASSERT_TRUE(m_store->erase(m_service, "A@Example.com"));
  ASSERT_TRUE(m_store->erase(m_service + "-other", "b@example.com"));
  users = m_store->users(m_service);
  ASSERT_TRUE(users) << users.error().message;
  EXPECT_EQ(*users, std::vector<std::string>{"a@example.com"});
}

TEST_P(CredentialStoreContract, AnEmptySecretIsStillAnEntry) {
  ASSERT_TRUE(m_store->write(m_service, "a@example.com", ""));
  EXPECT_EQ(read_text("a@example.com"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CredentialStoreContract,
    ::testing::Values(StoreKind{"Memory",
                                [](const std::filesystem::path&) -> std::unique_ptr<CredentialStore> {
                                  return std::make_unique<testing::MemoryCredentialStore>();
                                }},
                      StoreKind{"File",
                                [](const std::filesystem::path& scratch) -> std::unique_ptr<CredentialStore> {
                                  // Nothing in the fixture makes these two folders, so the first
                                  // write has to.
                                  return std::make_unique<FileCredentialStore>(
                                      scratch / "config" / "credentials", &crypto::blake2b_128_hex);
                                }},
                      StoreKind{"KeyringDaemon",
                                [](const std::filesystem::path&) -> std::unique_ptr<CredentialStore> {
                                  auto store = SecretServiceStore::connect(process_env());
                                  EXPECT_TRUE(store) << store.error().message;
                                  // A null store stops the test at the assertion in SetUp.
                                  if (!store) return nullptr;
                                  return std::move(*store);
                                }}),
    [](const ::testing::TestParamInfo<StoreKind>& info) { return info.param.name; });

TEST(SecretServiceStore, WithoutASessionBusItIsUnavailable) {
  // Answers unset for each name, so a session bus on the machine running the test cannot change
  // the result.
  const EnvLookup no_bus = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto store = SecretServiceStore::connect(no_bus);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind, StoreError::Kind::unavailable);
  EXPECT_TRUE(store.error().message.starts_with("Couldn't access platform secure storage: "));
}

}  // namespace
}  // namespace korvella::platform
