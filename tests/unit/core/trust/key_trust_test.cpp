#include "core/trust/key_trust.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/trust/trust_files.hpp"
#include "crypto/key_fingerprint.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;
using records::ResourceKind;

crypto::ResourceKeyring ring_of(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> entries) {
  crypto::ResourceKeyring ring;
  for (const auto& [epoch, fill] : entries) ring.insert_or_assign(epoch, key_of(fill));
  return ring;
}

std::string fp(std::uint8_t fill) { return crypto::resource_key_fingerprint(key_of(fill)); }

// This device made project p1's key at epoch 0 (0xB0) and advanced it to
// epoch 2 (0xB2).
struct KeyTrust : ::testing::Test {
  TempDir dir;
  FakeService service;
  session::Session session = session_for(service, key_of(0x11));

  void SetUp() override {
    session.state_dir = dir.path();
    TrustState state(session);
    ASSERT_TRUE(note_made_key(state, ResourceKind::Project, "p1", 0, key_of(0xB0)));
    ASSERT_TRUE(note_made_key(state, ResourceKind::Project, "p1", 2, key_of(0xB2)));
    ASSERT_TRUE(state.commit());
  }

  std::string check(const crypto::ResourceKeyring& ring, KeyDoor door, std::string_view id = "p1",
                    std::span<const std::uint8_t> unchecked = {}) {
    TrustState state(session);
    auto checked = check_resource_keys(state, ResourceKind::Project, id, ring, door, unchecked);
    if (checked) checked = state.commit();
    return checked ? "" : checked.error().display();
  }

  std::string ledger_text() const {
    std::ifstream in(dir.path() / k_key_epochs_file.name);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(KeyTrust, AKeyServedAgainUnderAnotherEpochOrAnotherKeyAtAMadeEpochIsRefused) {
  const std::vector<std::tuple<crypto::ResourceKeyring, KeyDoor, std::string>> cases = {
      {ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB2}}), KeyDoor::owner, ""},
      {ring_of({{0, 0xB0}, {2, 0xB2}, {3, 0xB3}}), KeyDoor::owner, ""},
      {ring_of({{0, 0xB0}, {1, 0xB1}}), KeyDoor::owner,
       "refused: the service gives epoch 1 as the newest key of project p1, but this device advanced it to "
       "epoch 2; refusing the older key (a member who left may hold it)"},
      {ring_of({{0, 0xB0}, {1, 0xB1}}), KeyDoor::other, ""},  // a member's ring on this device
      {ring_of({{2, 0xB0}}), KeyDoor::owner,
       fmt::format("refused: the key the service gives for epoch 2 of project p1 is not the one this device "
                   "advanced it to (fingerprint {}, given {}); refusing it",
                   fp(0xB2), fp(0xB0))},
      // The retired key of epoch 0 as an invented newer epoch, whatever is hidden.
      {ring_of({{3, 0xB0}}), KeyDoor::owner,
       "refused: the service gives the key of epoch 0 of project p1 again as epoch 3; refusing it"},
      {ring_of({{1, 0xB1}, {2, 0xB2}, {3, 0xB0}}), KeyDoor::other,
       "refused: the service gives the key of epoch 0 of project p1 again as epoch 3; refusing it"},
      {ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB1}}), KeyDoor::other,
       "refused: the service gives the same key for epochs 1 and 2 of project p1; refusing it: what is "
       "sealed under it would be open to whoever held the key of epoch 1"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [ring, door, text] = cases[i];
    EXPECT_EQ(check(ring, door), text) << i;
  }
  // Another resource, or a device that remembers nothing, has only the answer to go by.
  EXPECT_EQ(check(ring_of({{3, 0xB0}}), KeyDoor::owner, "p2"), "");
  session.state_dir.reset();
  EXPECT_EQ(check(ring_of({{3, 0xB0}}), KeyDoor::owner), "");
  EXPECT_NE(check(ring_of({{0, 0xB0}, {3, 0xB0}}), KeyDoor::owner), "");
}

TEST_F(KeyTrust, KeysSeenAreNotedOnceAndKeysOfOlderWrapsNeither) {
  const std::string before = ledger_text();
  EXPECT_EQ(check(ring_of({{0, 0xB0}, {2, 0xB2}}), KeyDoor::owner), "");
  EXPECT_EQ(ledger_text(), before);  // nothing new: nothing written
  EXPECT_EQ(check(ring_of({{0, 0xB0}, {2, 0xB2}, {3, 0xB3}}), KeyDoor::owner), "");
  EXPECT_EQ(ledger_text(), before + "project:p1 3 " + fp(0xB3) + " seen\n");

  // A child key an older wrap filed at every parent epoch is the same key twice, and no epoch of its own.
  const std::uint8_t legacy[] = {1, 2};
  EXPECT_EQ(check(ring_of({{0, 0xC0}, {1, 0xC0}, {2, 0xC0}}), KeyDoor::other, "t1", legacy), "");
  EXPECT_NE(ledger_text().find("\nproject:t1 0 " + fp(0xC0) + " seen\n"), std::string::npos);
  EXPECT_EQ(ledger_text().find("\nproject:t1 1 "), std::string::npos);
  EXPECT_EQ(ledger_text().find("\nproject:t1 2 "), std::string::npos);
}

}  // namespace
}  // namespace korvella::core::trust
