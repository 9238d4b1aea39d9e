#include "core/trust/key_trust.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/trust/trust_files.hpp"
#include "support/trust_file_lines.hpp"
#include "support/trust_folder.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;
using records::ResourceKind;

// This device made project p1's key at epoch 0 (0xB0) and advanced it to
// epoch 2 (0xB2).
struct KeyTrust : TrustFolderTest {
  void SetUp() override {
    TrustState state(session);
    ASSERT_TRUE(note_made_key(state, ResourceKind::Project, "p1", 0, key_of(0xB0)));
    ASSERT_TRUE(note_made_key(state, ResourceKind::Project, "p1", 2, key_of(0xB2)));
    ASSERT_TRUE(state.commit());
  }

  std::string check(const crypto::ResourceKeyring& ring, KeyDoor door, std::string_view id = "p1",
                    std::span<const std::uint8_t> unchecked = {}, ResourceKind kind = ResourceKind::Project) {
    TrustState state(session);
    auto checked = check_resource_keys(state, kind, id, ring, door, unchecked);
    if (checked) checked = state.commit();
    return checked ? "" : checked.error().display();
  }

  // What a refusal that the ledger's line of `resource` at `epoch` decides goes on to say.
  std::string way_back(std::string_view kind, std::string_view id, std::uint8_t epoch) const {
    const std::string start = fmt::format("{}:{} {} ", kind, id, epoch);
    const auto line = file_line(dir.path() / k_key_epochs_file.name, start);
    const std::string fingerprint = line.text.substr(start.size(), line.text.rfind(' ') - start.size());
    return ". " + ledger_way_back(line, fmt::format("{} {}", kind, id), epoch, fingerprint);
  }

  std::string ledger_text() const {
    std::ifstream in(dir.path() / k_key_epochs_file.name);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(KeyTrust, AKeyServedAgainUnderAnotherEpochOrAnotherKeyAtAMadeEpochIsRefused) {
  const std::vector<std::tuple<crypto::ResourceKeyring, KeyDoor, std::string>> cases = {
      {ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB2}}), KeyDoor::owner, ""},
      // A project's owner holds every epoch from 0: one hidden is refused.
      {ring_of({{0, 0xB0}, {2, 0xB2}, {3, 0xB3}}), KeyDoor::owner,
       "refused: the owner's keys the service gives for project p1 hold epochs 0, 2-3 but not epoch 1, yet a "
       "project's owner keeps its key at every epoch from 0 to the newest; refusing them: with an epoch "
       "hidden, the newest may be an older key served as a new one"},
      {ring_of({{0, 0xB0}, {1, 0xB1}}), KeyDoor::owner,
       "refused: the service gives epoch 1 as the newest key of project p1, but this device advanced it to "
       "epoch 2; refusing the older key (a member who left may hold it)" +
           way_back("project", "p1", 2)},
      {ring_of({{0, 0xB0}, {1, 0xB1}}), KeyDoor::other, ""},  // a member's ring on this device
      {ring_of({{2, 0xB0}}), KeyDoor::owner,
       fmt::format("refused: the key the service gives for epoch 2 of project p1 is not the one this device "
                   "advanced it to (fingerprint {}, given {}); refusing it",
                   key_fingerprint_of(0xB2), key_fingerprint_of(0xB0)) +
           way_back("project", "p1", 2)},
      // The retired key of epoch 0 as an invented newer epoch, whatever is hidden.
      {ring_of({{3, 0xB0}}), KeyDoor::owner,
       "refused: the service gives the key of epoch 0 of project p1 again as epoch 3; refusing it" +
           way_back("project", "p1", 0)},
      {ring_of({{1, 0xB1}, {2, 0xB2}, {3, 0xB0}}), KeyDoor::other,
       "refused: the service gives the key of epoch 0 of project p1 again as epoch 3; refusing it" +
           way_back("project", "p1", 0)},
      {ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB1}}), KeyDoor::other,
       "refused: the service gives the same key for epochs 1 and 2 of project p1; refusing it: what is "
       "sealed under it would be open to whoever held the key of epoch 1"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [ring, door, text] = cases[i];
    EXPECT_EQ(check(ring, door), text) << i;
  }
  // Another resource, or a device that remembers nothing, has only the answer to go by.
  EXPECT_EQ(check(ring_of({{3, 0xB0}}), KeyDoor::other, "p2"), "");
  session.state_dir.reset();
  EXPECT_EQ(check(ring_of({{3, 0xB0}}), KeyDoor::other), "");
  EXPECT_NE(check(ring_of({{0, 0xB0}, {3, 0xB0}}), KeyDoor::owner), "");
}

TEST_F(KeyTrust, KeysSeenAreNotedOnceAndKeysOfOlderWrapsNeither) {
  const std::string before = ledger_text();
  EXPECT_EQ(check(ring_of({{0, 0xB0}, {2, 0xB2}}), KeyDoor::other), "");
  EXPECT_EQ(ledger_text(), before);  // nothing new: nothing written
  EXPECT_EQ(check(ring_of({{0, 0xB0}, {2, 0xB2}, {3, 0xB3}}), KeyDoor::other), "");
  EXPECT_EQ(ledger_text(), before + "project:p1 3 " + key_fingerprint_of(0xB3) + " seen\n");

  // A child key an older wrap filed at every parent epoch is the same key twice, and no epoch of its own.
  const std::uint8_t legacy[] = {1, 2};
  EXPECT_EQ(check(ring_of({{0, 0xC0}, {1, 0xC0}, {2, 0xC0}}), KeyDoor::other, "t1", legacy), "");
  EXPECT_NE(ledger_text().find("\nproject:t1 0 " + key_fingerprint_of(0xC0) + " seen\n"), std::string::npos);
  EXPECT_EQ(ledger_text().find("\nproject:t1 1 "), std::string::npos);
  EXPECT_EQ(ledger_text().find("\nproject:t1 2 "), std::string::npos);
}

TEST_F(KeyTrust, AnEpochsKeyNeverChangesWhetherThisDeviceMadeItOrOnlyOpenedIt) {
  ASSERT_EQ(check(ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB2}}), KeyDoor::owner), "");  // epoch 1 opened here
  const std::string opened = fmt::format(
      "refused: the key the service gives for epoch 1 of project p1 is not the one this device opened "
      "at that epoch (fingerprint {}, given {}); refusing it: an epoch's key never changes{}",
      key_fingerprint_of(0xB1), key_fingerprint_of(0xC1), way_back("project", "p1", 1));
  for (const auto door : {KeyDoor::owner, KeyDoor::other})
    EXPECT_EQ(check(ring_of({{0, 0xB0}, {1, 0xC1}, {2, 0xB2}}), door), opened);
  EXPECT_EQ(check(ring_of({{1, 0xC1}}), KeyDoor::other), opened);
  // A key made here takes the place of the one an earlier run made at that
  // epoch and never got to the service: the service's key is then refused.
  TrustState state(session);
  ASSERT_TRUE(note_made_key(state, ResourceKind::Project, "p1", 2, key_of(0xC2)));
  ASSERT_TRUE(state.commit());
  EXPECT_NE(ledger_text().find("\nproject:p1 2 " + key_fingerprint_of(0xC2) + " made\n"), std::string::npos);
  EXPECT_EQ(ledger_text().find(key_fingerprint_of(0xB2)), std::string::npos);
  EXPECT_EQ(
      check(ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB2}}), KeyDoor::owner),
      fmt::format("refused: the key the service gives for epoch 2 of project p1 is not the one this device "
                  "advanced it to (fingerprint {}, given {}); refusing it{}",
                  key_fingerprint_of(0xC2), key_fingerprint_of(0xB2), way_back("project", "p1", 2)));
}

TEST_F(KeyTrust, AnOwnersRingHoldsEveryEpochFromItsFirstToItsNewestAndEveryEpochNotedHere) {
  ASSERT_EQ(check(ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB2}, {3, 0xB3}}), KeyDoor::owner), "");
  ASSERT_EQ(check(ring_of({{2, 0xD2}, {3, 0xD3}}), KeyDoor::owner, "t1", {}, ResourceKind::Task), "");
  {
    TrustState state(session);
    ASSERT_TRUE(note_made_key(state, ResourceKind::Task, "t3", 1, key_of(0xF1)));
    ASSERT_TRUE(state.commit());
  }
  const auto missing = [&](std::string_view resource, std::string_view held, int epoch,
                           std::string_view why) {
    std::string text = fmt::format(
        "refused: the owner's keys the service gives for {} hold epochs {} but not epoch {}, {}; "
        "refusing them: with an epoch hidden, the newest may be an older key served as a new one",
        resource, held, epoch, why);
    // An epoch noted here: its line is the way back.
    if (why.starts_with("which")) {
      const auto space = resource.find(' ');
      text +=
          way_back(resource.substr(0, space), resource.substr(space + 1), static_cast<std::uint8_t>(epoch));
    }
    return text;
  };
  const std::string project_why = "yet a project's owner keeps its key at every epoch from 0 to the newest";
  const std::string task_why = "yet a task's owner keeps its key at every epoch from its first to its newest";
  const std::vector<std::tuple<crypto::ResourceKeyring, std::string, ResourceKind, std::string>> cases = {
      // Nothing noted of p2: its ring alone shows the hole.
      {ring_of({{1, 0xE1}, {2, 0xE2}}), "p2", ResourceKind::Project,
       missing("project p2", "1-2", 0, project_why)},
      // A task's key starts at its project's epoch, so its ring may start above 0, but not break.
      {ring_of({{5, 0xE5}, {6, 0xE6}}), "t2", ResourceKind::Task, ""},
      {ring_of({{5, 0xE5}, {7, 0xE7}}), "t2", ResourceKind::Task, missing("task t2", "5, 7", 6, task_why)},
      // Epochs noted here may not go missing above a ring's first, nor epochs made here anywhere.
      {ring_of({{0, 0xB0}, {1, 0xB1}, {2, 0xB2}}), "p1", ResourceKind::Project,
       missing("project p1", "0-2", 3, "which this device opened")},
      {ring_of({{2, 0xD2}}), "t1", ResourceKind::Task,
       missing("task t1", "2", 3, "which this device opened")},
      {ring_of({{2, 0xF2}}), "t3", ResourceKind::Task, missing("task t3", "2", 1, "which this device made")},
      // An epoch only opened below a task's first: the owner's ring of a task starts where the
      // owner first gave it a key of its own, and lower epochs came through the project.
      {ring_of({{3, 0xD3}}), "t1", ResourceKind::Task, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [ring, id, kind, text] = cases[i];
    EXPECT_EQ(check(ring, KeyDoor::owner, id, {}, kind), text) << i;
  }
  // A member's ring has the epochs the member was given: its shape is the service's word.
  EXPECT_EQ(check(ring_of({{1, 0xE1}, {3, 0xE3}}), KeyDoor::other, "p3"), "");
}

TEST(KeyTrustGrant, AtTheEpochOfAGrantTheGrantsKeyIsTheKey) {
  const auto ring = ring_of({{0, 0xB0}, {1, 0xB1}});
  EXPECT_TRUE(check_grant_epoch(ResourceKind::Project, "p1", ring, 0, key_of(0xB0)));
  EXPECT_TRUE(check_grant_epoch(ResourceKind::Project, "p1", ring, 4, key_of(0xC4)));  // nothing served there
  const auto refused = check_grant_epoch(ResourceKind::Project, "p1", ring, 0, key_of(0xC0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().display(),
      fmt::format("refused: the key the service gives for epoch 0 of project p1 is not the one the owner's "
                  "grant carries (fingerprint {}, given {}); refusing it",
                  key_fingerprint_of(0xC0), key_fingerprint_of(0xB0)));
}

}  // namespace
}  // namespace korvella::core::trust
