/*
 * Checks how a key this device made, but has not seen the service take, is settled when the
 * service next serves a ring for the same task. The fixture puts one key in the ledger and two in
 * the pending notes, and a helper runs one check in a state of its own, committing it only when it
 * passes. The tests then compare the refusal text, what was printed on standard error and the two
 * files. Because every check works from the same folder, what one commits is what the next is held
 * to.
 */
#include "core/trust/minted_keys.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/trust/key_trust.hpp"
#include "core/trust/trust_files.hpp"
#include "support/trust_folder.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;
using records::ResourceKind;

// Gives a ring holding one key; a test that needs a second epoch or a hole adds to it with
// insert_or_assign, which would replace a key already at that epoch.
crypto::ResourceKeyring minted_ring(std::uint8_t epoch, std::uint8_t fill) {
  crypto::ResourceKeyring ring;
  ring.insert_or_assign(epoch, key_of(fill));
  return ring;
}

// This device made project p9's key (0xC0); a first share of t1 made 0xA0
// and one of t2 made 0xA2, and neither has been seen taken.
struct MintedKeys : TrustFolderTest {
  void SetUp() override {
    TrustState state(session);
    ASSERT_TRUE(note_made_key(state, ResourceKind::Project, "p9", 0, key_of(0xC0)));
    ASSERT_TRUE(note_pending_key(state, ResourceKind::Task, "t1", 0, key_of(0xA0)));
    ASSERT_TRUE(note_pending_key(state, ResourceKind::Task, "t2", 0, key_of(0xA2)));
    ASSERT_TRUE(state.commit());
  }

  // The check of t1's owner ring, committed when it passes; what it printed.
  // `witnessed`: the keys t1's own content was seen to open under.
  std::pair<std::string, std::string> check(const crypto::ResourceKeyring& ring,
                                            std::vector<PendingKey> witnessed = {}) {
    // A new state for each call, so that nothing a refused check left in memory reaches the next
    // one; only the files carry over.
    TrustState state(session);
    for (auto& key : witnessed) state.witness(std::move(key));
    ::testing::internal::CaptureStderr();
    auto checked = check_resource_keys(state, ResourceKind::Task, "t1", ring, KeyDoor::owner);
    // A refused check is never committed here, while a failed commit is reported through the same
    // error string, so an empty first value means that both steps passed.
    if (checked) checked = state.commit();
    const std::string said = ::testing::internal::GetCapturedStderr();
    return {checked ? "" : checked.error().display(), said};
  }

  // A path that cannot be opened reads as an empty string, so ledger_holds is then false rather
  // than an error.
  std::string text_of(const std::filesystem::path& path) const {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool ledger_holds(std::string_view line) const {
    // The newlines on both sides make this a match of a whole line, so a line ending in "seen"
    // does not pass for one ending in "made". An entry on the very first line would not be found,
    // but the ledger begins with other lines.
    return text_of(ledger_path).find("\n" + std::string(line) + "\n") != std::string::npos;
  }
};

// The served key equals the pending one (0xA0 at epoch 0), so the check passes without a word. The
// commit then moves t1 from the pending notes to the ledger as "made" and leaves t2's note, which
// this ring says nothing about.
TEST_F(MintedKeys, AKeyPendingIsNotedAsMadeOnlyOnceTheServiceServesItAndItsNoteThenGoes) {
  EXPECT_FALSE(ledger_holds("task:t1 0 " + key_fingerprint_of(0xA0) + " made"));
  EXPECT_EQ(check(minted_ring(0, 0xA0)), (std::pair<std::string, std::string>("", "")));
  EXPECT_TRUE(ledger_holds("task:t1 0 " + key_fingerprint_of(0xA0) + " made"));
  const auto left = read_pending_keys(pending_path, text_of(pending_path)).value();
  EXPECT_EQ(left, (std::vector<PendingKey>{{"task", "t2", 0, key_fingerprint_of(0xA2)}}));
}

TEST_F(MintedKeys,
       AKeyNotedNowhereElseTakesThePlaceOfTheOnePendingOnceTheContentOpensUnderItAndTheCommandSaysSo) {
  // Kept so that the three refusals below can be shown to leave the pending notes byte for byte as
  // they were.
  const std::string pending_before = text_of(pending_path);
  // Not witnessed, or witnessed for another key or epoch: refused, nothing said or noted.
  const std::vector<std::vector<PendingKey>> unseen = {
      {}, {{"task", "t1", 0, key_fingerprint_of(0xE1)}}, {{"task", "t1", 1, key_fingerprint_of(0xE0)}}};
  // The service gives 0xE0 at epoch 0 each time. The witness is absent, then names another key
  // (0xE1) at the right epoch, then the right key at epoch 1; kind, id, epoch and fingerprint must
  // all agree, so each case gives the same refusal.
  for (const auto& witnessed : unseen) {
    const auto [error, said] = check(minted_ring(0, 0xE0), witnessed);
    EXPECT_EQ(error, fmt::format(
                         "refused: the key the service gives for epoch 0 of task t1 (fingerprint {}) is not "
                         "the one this device made for it (fingerprint {}, note 1 of {}), and the content of "
                         "task t1 does not open under the keys it gives; refusing it: an owner's copy names "
                         "no resource, so a key of another resource can be served as this one, while the "
                         "device that shared task t1 first sealed its content under its key. If another "
                         "device of yours shared task t1, compare this fingerprint with the one on its line "
                         "for task t1 epoch 0 in that device's advanced-key-epochs; once note 1 is removed "
                         "from {}, the next command takes the service's key as on first sight",
                         key_fingerprint_of(0xE0), key_fingerprint_of(0xA0), pending_path.string(),
                         pending_path.string()));
    EXPECT_EQ(said, "");
  }
  EXPECT_EQ(text_of(pending_path), pending_before);
  EXPECT_FALSE(ledger_holds("task:t1 0 " + key_fingerprint_of(0xE0) + " seen"));

  // The same ring as in the loop, now with a witness that agrees in full, which is the one thing
  // that turns the refusal into a pass.
  const auto [error, said] = check(minted_ring(0, 0xE0), {{"task", "t1", 0, key_fingerprint_of(0xE0)}});
  EXPECT_EQ(error, "");
  EXPECT_EQ(said,
            fmt::format("korvella: the service holds epoch 0 of task t1 under another key (fingerprint {}) "
                        "than the one this device made for it (fingerprint {}), which it never took: "
                        "another device shared it first, and this device takes its key from now on\n",
                        key_fingerprint_of(0xE0), key_fingerprint_of(0xA0)));
  // The line says "seen" and not "made", because 0xE0 came from the service and this device's own
  // 0xA0 was dropped.
  EXPECT_TRUE(ledger_holds("task:t1 0 " + key_fingerprint_of(0xE0) + " seen"));
  EXPECT_EQ(text_of(pending_path).find("t1"), std::string::npos);
  // Held to from then on, as any key seen.
  EXPECT_NE(check(minted_ring(0, 0xA0)).first, "");
}

TEST_F(MintedKeys, AWitnessedKeyIsTakenOnlyWithARingThatPassesEveryCheckAndThatOnlyThenSaysSo) {
  // Epoch 0 would pass on its own, since 0xE0 is witnessed there; the fault lies at epoch 1 alone,
  // so the test shows that one bad epoch stops the whole ring and holds back the message for the
  // good one.
  crypto::ResourceKeyring ring = minted_ring(0, 0xE0);
  ring.insert_or_assign(1, key_of(0xC0));  // project p9's key as epoch 1
  const auto [error, said] = check(ring, {{"task", "t1", 0, key_fingerprint_of(0xE0)}});
  EXPECT_TRUE(error.starts_with(fmt::format(
      "refused: the key the service gives for epoch 1 of task t1 (fingerprint {}) is the one this device "
      "noted for project p9 epoch 0; refusing it: an owner's copy names no resource, so a key of another "
      "resource can be served as this one. Line 5 of {} holds it:",
      key_fingerprint_of(0xC0), ledger_path.string())))
      << error;
  EXPECT_EQ(said, "");
  // Refused by a later check, the ring's hole at epoch 1: the line is not said either.
  crypto::ResourceKeyring holed = minted_ring(0, 0xE0);
  // Epochs 0 and 2 without 1: no key here is noted for another resource, so the refusal comes from
  // the gap alone.
  holed.insert_or_assign(2, key_of(0xE2));
  const auto [hole, told] = check(holed, {{"task", "t1", 0, key_fingerprint_of(0xE0)}});
  EXPECT_TRUE(
      hole.starts_with("refused: the owner's keys the service gives for task t1 hold epochs 0, 2 but not "
                       "epoch 1"))
      << hole;
  EXPECT_EQ(told, "");
  // Asked after both refusals, as either could have left the witnessed key in the ledger.
  EXPECT_FALSE(ledger_holds("task:t1 0 " + key_fingerprint_of(0xE0) + " seen"));
}

TEST_F(MintedKeys, AnOwnersRingWithoutThePendingEpochIsRefusedAsOneWithoutAMadeEpoch) {
  const std::string refusal = fmt::format(
      "refused: the owner's keys the service gives for task t1 hold no key at epoch 0, where this device "
      "made one for it (fingerprint {}, note 1 of {}) that the service has not been seen to take; refusing "
      "them: this device holds that epoch to the key it made, as every epoch it made, until it sees the "
      "service take that key or another device's in its place. If another device of yours gave task t1 its "
      "key, its advanced-key-epochs names the epochs it made; once note 1 is removed from {}, the next "
      "command takes the service's keys as on first sight",
      key_fingerprint_of(0xA0), pending_path.string(), pending_path.string());
  // The ring starts at epoch 1 while the pending note is for epoch 0. The note is not skipped for
  // want of a key to compare with: its absence from an owner's ring is itself refused.
  EXPECT_EQ(check(minted_ring(1, 0xE1)), (std::pair<std::string, std::string>(refusal, "")));
  // Another door's ring needs no epoch of the owner's.
  TrustState state(session);
  // The same ring with only the door changed, which shows that the rule belongs to KeyDoor::owner.
  EXPECT_TRUE(check_resource_keys(state, ResourceKind::Task, "t1", minted_ring(1, 0xE1), KeyDoor::other));
}

TEST_F(MintedKeys, AKeyThisDeviceNotedForAnotherResourceOrEpochIsRefusedAndThePendingNoteStays) {
  {
    TrustState state(session);
    state.note_key({"task", "t1", 1, key_fingerprint_of(0xD1), false});  // seen at a later epoch
    ASSERT_TRUE(state.commit());
  }
  const std::string pending_before = text_of(pending_path);
  const std::string ledger_before = text_of(ledger_path);
  const std::string made = fmt::format("note 1 of {}", pending_path.string());
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0xC0, fmt::format("line 5 of {} holds that key for project p9 epoch 0", ledger_path.string())},
      {0xD1, fmt::format("line 6 of {} holds that key for task t1 epoch 1", ledger_path.string())},
      {0xA2, fmt::format("note 2 of {} holds that key for task t2 epoch 0", pending_path.string())},
  };
  for (const auto& [fill, where] : cases) {
    const auto [error, said] = check(minted_ring(0, fill));
    EXPECT_EQ(
        error,
        fmt::format("refused: the key the service gives for epoch 0 of task t1 (fingerprint {}) is not the "
                    "one this device made for it (fingerprint {}, {}), and {}; refusing it: an owner's copy "
                    "names no resource, so a key of another resource can be served as this one. If another "
                    "device of yours shared task t1, compare this fingerprint with the one on its line for "
                    "task t1 epoch 0 in that device's advanced-key-epochs; once note 1 is removed from {}, "
                    "the next command takes the service's key as on first sight",
                    key_fingerprint_of(fill), key_fingerprint_of(0xA0), made, where, pending_path.string()));
    EXPECT_EQ(said, "");
  }
  // The helper commits nothing after a refusal, so equal texts here mean that the check itself
  // wrote to neither file.
  EXPECT_EQ(text_of(pending_path), pending_before);
  EXPECT_EQ(text_of(ledger_path), ledger_before);
}

TEST_F(MintedKeys, ANotePendingAtAnEpochTheLedgerHoldsGoesWithTheNextCommit) {
  // Another share in the same folder got its key to the service first.
  {
    TrustState other(session);
    // The ledger now holds t2 epoch 0 under 0xF2, while the pending note for that epoch names
    // 0xA2.
    note_taken_key(other, ResourceKind::Task, "t2", 0, key_of(0xF2));
    ASSERT_TRUE(other.commit());
  }
  TrustState state(session);
  // This state notes no key of its own. It reads the pending notes and commits, and afterwards the
  // ledger's key stands and t2's note is gone although the two fingerprints differ; t1's note,
  // with no ledger line at its epoch, stays.
  ASSERT_TRUE(state.pending_keys());
  ASSERT_TRUE(state.commit());
  EXPECT_TRUE(ledger_holds("task:t2 0 " + key_fingerprint_of(0xF2) + " made"));
  const auto left = read_pending_keys(pending_path, text_of(pending_path)).value();
  EXPECT_EQ(left, (std::vector<PendingKey>{{"task", "t1", 0, key_fingerprint_of(0xA0)}}));
}

}  // namespace
}  // namespace korvella::core::trust
