/*
 * Checks a served ring against ledger lines that hold several different keys for one epoch. The
 * fixture writes such a ledger by hand, and the tests compare the whole refusal: which lines it
 * names, which fingerprints it quotes and how it says to go on. The state is passed in by each
 * test, because a refusal is remembered for as long as one state lives.
 */
#include "core/trust/noted_epoch_keys.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/trust/trust_files.hpp"
#include "support/trust_folder.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;
using records::ResourceKind;

// An earlier build's ledger of project p1: epoch 0 under 0xA0, then 0xB1 at
// epoch 1, then more keys at epoch 0, one of them the key served now (0x50).
struct NotedEpochKeys : TrustFolderTest {
  void SetUp() override {
    std::ofstream(ledger_path) << fmt::format(
        "project:p1 0 {} seen\nproject:p1 1 {} seen\nproject:p1 0 {} seen\nproject:p1 0 {} seen\n"
        "task:t9 0 {} seen\n",
        key_fingerprint_of(0xA0), key_fingerprint_of(0xB1), key_fingerprint_of(0x50),
        key_fingerprint_of(0xC0), key_fingerprint_of(0xD0));
  }

  // The caller owns the state, so two calls can stand for two reads within one command.
  std::string check(TrustState& state, std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> keys) {
    const auto checked = check_noted_epoch_keys(state, ResourceKind::Project, "p1", ring_of(keys), {});
    return checked ? "" : checked.error().display();
  }

  // Gives the line in quotation marks, as a refusal shows it; `start` is the epoch as text.
  std::string line(std::string_view start, std::uint8_t fill) const {
    return fmt::format("\"project:p1 {} {} seen\"", start, key_fingerprint_of(fill));
  }
};

TEST_F(NotedEpochKeys, ARefusalNamesEveryLineHoldingAnotherKeyAtEveryEpochTheRingHolds) {
  TrustState state(session);
  EXPECT_EQ(
      check(state, {{0, 0x50}, {1, 0x51}}),
      fmt::format(
          "refused: the key the service gives for epoch 0 of project p1 is not the one this device opened at "
          "that epoch (fingerprint {}, given {}), nor is the one for epoch 1 (fingerprint {}, opened here, "
          "given {}); refusing them: an epoch's key never changes. Lines 1, 2 and 4 of {} hold them: {}, {} "
          "and {}. First ask the owner whether project p1 was re-keyed, and compare the fingerprint on each "
          "of those lines with the one on the owner's own line for project p1 at its epoch in their "
          "advanced-key-epochs: if theirs is another, or they have none, remove those lines, and the next "
          "command takes the service's key as on first sight. Nothing is removed by itself",
          key_fingerprint_of(0xA0), key_fingerprint_of(0x50), key_fingerprint_of(0xB1),
          key_fingerprint_of(0x51), ledger_path.string(), line("0", 0xA0), line("1", 0xB1), line("0", 0xC0)));
  // At epoch 1 alone, its one line; a ring the lines agree with passes.
  EXPECT_TRUE(
      check(state, {{1, 0x51}})
          .ends_with(fmt::format(
              "Line 2 of {} holds it: {}. First ask the owner whether project p1 was re-keyed, and compare "
              "{} with the fingerprint on the owner's own line for project p1 epoch 1 in their "
              "advanced-key-epochs: if theirs is another, or they have none, remove that line, and the next "
              "command takes the service's key as on first sight. Nothing is removed by itself",
              ledger_path.string(), line("1", 0xB1), key_fingerprint_of(0xB1))));
  EXPECT_EQ(check(state, {{0, 0xA0}, {1, 0xB1}}), "");
}

TEST_F(NotedEpochKeys, TheSameLinesGiveTheSameRefusalWithinOneCommandWhateverKeyIsServedAtEachRead) {
  TrustState command(session);
  // Neither 0x60 and 0x61 nor 0x70 and 0x71 are in the ledger, so both rings conflict with the
  // same four lines.
  const std::string first = check(command, {{0, 0x60}, {1, 0x61}});
  ASSERT_NE(first, "");
  // The second refusal still quotes the fingerprints given first, not those of 0x70 and 0x71.
  EXPECT_EQ(check(command, {{0, 0x70}, {1, 0x71}}), first);
  // Other lines, or another command, are another refusal.
  EXPECT_NE(check(command, {{1, 0x61}}), first);
  TrustState next(session);
  const std::string again = check(next, {{0, 0x70}, {1, 0x71}});
  EXPECT_NE(again, first);
  EXPECT_NE(again.find(key_fingerprint_of(0x70)), std::string::npos);
}

}  // namespace
}  // namespace korvella::core::trust
