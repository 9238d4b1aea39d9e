#include "core/trust/noted_elsewhere.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/trust/key_trust.hpp"
#include "core/trust/minted_keys.hpp"
#include "core/trust/trust_files.hpp"
#include "support/trust_folder.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;
using records::ResourceKind;

// This device made project p9's key (0xC0), an earlier build noted p7's
// (0xC7, a line without a kind), a first share of t2 made 0xA2 that the
// service has not been seen to take, and t1's epoch 0 was seen as 0xD0.
struct NotedElsewhere : TrustFolderTest {
  void SetUp() override {
    std::ofstream(ledger_path) << fmt::format("p7 0 {}\n", key_fingerprint_of(0xC7));
    TrustState state(session);
    ASSERT_TRUE(note_made_key(state, ResourceKind::Project, "p9", 0, key_of(0xC0)));
    ASSERT_TRUE(note_pending_key(state, ResourceKind::Task, "t2", 0, key_of(0xA2)));
    state.note_key({"task", "t1", 0, key_fingerprint_of(0xD0), false});
    ASSERT_TRUE(state.commit());
  }

  std::string check(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> keys,
                    KeyDoor door = KeyDoor::owner) {
    TrustState state(session);
    const auto checked = check_resource_keys(state, ResourceKind::Task, "t1", ring_of(keys), door);
    return checked ? "" : checked.error().display();
  }
};

TEST_F(NotedElsewhere, TheOwnersDoorServingAKeyNotedForAnotherResourceIsRefusedAtAnyEpochNamingWhereItIs) {
  const std::string head =
      "refused: the key the service gives for epoch 1 of task t1 (fingerprint {}) is the one this device {}; "
      "refusing it: an owner's copy names no resource, so a key of another resource can be served as this "
      "one. ";
  const std::string tail =
      "the next command takes the service's key as on first sight. Nothing is removed by itself";
  const std::vector<std::tuple<std::uint8_t, std::string, std::string>> cases = {
      {0xC0, "noted for project p9 epoch 0",
       fmt::format(
           "Line 2 of {} holds it: \"project:p9 0 {} made\". First ask the owner whether project p9 was "
           "re-keyed",
           ledger_path.string(), key_fingerprint_of(0xC0))},
      {0xC7, "noted for p7 epoch 0",
       fmt::format("Line 1 of {} holds it: \"p7 0 {}\". First ask the owner whether p7 was re-keyed",
                   ledger_path.string(), key_fingerprint_of(0xC7))},
      {0xA2, fmt::format("made for task t2 epoch 0 (note 1 of {})", pending_path.string()),
       "A first share of task t2 on this device made that key. If another device of yours shared task t2, "
       "compare this fingerprint with the one on its line for task t2 epoch 0 in that device's "
       "advanced-key-epochs; once note 1 is removed from " +
           pending_path.string() + ", "},
  };
  for (const auto& [fill, noted_for, way_back] : cases) {
    const std::string refusal = check({{0, 0xD0}, {1, fill}});
    EXPECT_TRUE(
        refusal.starts_with(fmt::format(fmt::runtime(head), key_fingerprint_of(fill), noted_for) + way_back))
        << refusal;
    EXPECT_TRUE(refusal.ends_with(tail)) << refusal;
  }
  // The task's own keys pass, and so does a member's ring (its keys are sealed to the member, not
  // wrapped as the owner's copies are).
  EXPECT_EQ(check({{0, 0xD0}, {1, 0xD1}}), "");
  EXPECT_EQ(check({{0, 0xD0}, {1, 0xC0}}, KeyDoor::other), "");
}

}  // namespace
}  // namespace korvella::core::trust
