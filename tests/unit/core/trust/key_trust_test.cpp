#include "core/sharing/advanced_epochs.hpp"

#include <gtest/gtest.h>

#include "crypto/key_fingerprint.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;
using records::ResourceKind;

ResourceKeyring ring_of(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> entries) {
  ResourceKeyring ring;
  for (const auto& [epoch, fill] : entries) insert_key(ring, epoch, key_of(fill));
  return ring;
}

// This device advanced project p1 to epoch 2, to the key of 0xB2 bytes.
struct AdvancedEpochs : ::testing::Test {
  TempDir dir;
  FakeService service;
  session::Session session = session_for(service, key_of(0x11));

  void SetUp() override {
    session.state_dir = dir.path();
    ASSERT_TRUE(remember_advanced_epoch(session, "p1", 2, key_of(0xB2)));
  }
};

TEST_F(AdvancedEpochs, AnOwnerKeyOlderOrOtherThanTheOneThisDeviceAdvancedToIsRefused) {
  const std::string made = crypto::resource_key_fingerprint(key_of(0xB2));
  const std::vector<std::tuple<std::uint8_t, std::uint8_t, std::string>> cases = {
      {2, 0xB2, ""},
      {3, 0xB3, ""},
      {1, 0xB1,
       "refused: the service gives epoch 1 as the newest key of project p1, but this device advanced it to epoch "
       "2; refusing the older key (a member who left may hold it)"},
      {2, 0xB1,
       fmt::format("refused: the key the service gives for epoch 2 of project p1 is not the one this device "
                   "advanced it to (fingerprint {}, given {}); refusing it",
                   made, crypto::resource_key_fingerprint(key_of(0xB1)))},
      {3, 0xB2, "refused: the service gives the key of epoch 2 of project p1 again as epoch 3; refusing it"},
  };
  for (const auto& [epoch, fill, text] : cases) {
    const auto checked = check_owner_key(session, ResourceKind::Project, "p1", KeyAtEpoch{key_of(fill), epoch});
    EXPECT_EQ(checked ? "" : checked.error().display(), text) << int(epoch);
  }
  // Another resource, or a device that remembers nothing, takes what it is given.
  EXPECT_TRUE(check_owner_key(session, ResourceKind::Project, "p2", KeyAtEpoch{key_of(0xB1), 1}));
  session.state_dir.reset();
  EXPECT_TRUE(check_owner_key(session, ResourceKind::Project, "p1", KeyAtEpoch{key_of(0xB1), 1}));
}

TEST_F(AdvancedEpochs, AnOwnerRingMustHoldTheAdvancedKeyAndNoRingAKeyTwice) {
  const std::vector<std::tuple<ResourceKeyring, RingDoor, std::string>> cases = {
      {ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB2}}), RingDoor::owner, ""},
      {ring_of({{0, 0xB0}, {2, 0xB2}, {3, 0xB3}}), RingDoor::owner, ""},
      {ring_of({{0, 0xB0}, {1, 0xB1}}), RingDoor::owner,
       "refused: the service gives epoch 1 as the newest key of project p1, but this device advanced it to epoch "
       "2; refusing the older key (a member who left may hold it)"},
      {ring_of({{0, 0xB0}, {1, 0xB1}}), RingDoor::other, ""},  // a member's ring on this device
      {ring_of({{2, 0xB0}}), RingDoor::owner,
       fmt::format("refused: the key the service gives for epoch 2 of project p1 is not the one this device "
                   "advanced it to (fingerprint {}, given {}); refusing it",
                   crypto::resource_key_fingerprint(key_of(0xB2)), crypto::resource_key_fingerprint(key_of(0xB0)))},
      {ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB1}}), RingDoor::other,
       "refused: the service gives the same key for epochs 1 and 2 of project p1; refusing it: what is sealed "
       "under it would be open to whoever held the key of epoch 1"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [ring, door, text] = cases[i];
    const auto checked = check_served_ring(session, ResourceKind::Project, "p1", ring, door);
    EXPECT_EQ(checked ? "" : checked.error().display(), text) << i;
  }
}

TEST_F(AdvancedEpochs, ANewerAdvanceReplacesTheResourcesLineAndKeepsTheOthers) {
  ASSERT_TRUE(remember_advanced_epoch(session, "t9", 0, key_of(0xC0)));
  ASSERT_TRUE(remember_advanced_epoch(session, "p1", 3, key_of(0xB3)));
  EXPECT_TRUE(check_owner_key(session, ResourceKind::Project, "p1", KeyAtEpoch{key_of(0xB3), 3}));
  EXPECT_FALSE(check_owner_key(session, ResourceKind::Project, "p1", KeyAtEpoch{key_of(0xB2), 2}));
  EXPECT_FALSE(check_owner_key(session, ResourceKind::Task, "t9", KeyAtEpoch{key_of(0xC1), 0}));
}

}  // namespace
}  // namespace korvella::core::sharing
