/*
 * Checks the text form of peer key pins and the rules for merging two sets of them. Text goes
 * through read_peer_pins into a PeerPins holding accounts, email addresses, resources and agents,
 * and write_peer_pins turns it back into text. The merging tests fold a second set into the first
 * with merge_peer_pins, which either changes the first set or refuses on a key that differs. Keys
 * are built from a single fill byte, so the base64 in a line and the raw bytes in a pin can be
 * matched by that byte.
 */
#include "core/trust/peer_pins.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/base64.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;

// Copies the fixture's SecretBytes into plain Bytes, the form the pins hold, so that a pin can be
// built from a fill byte or compared with one.
Bytes bytes_of(std::uint8_t fill) {
  const SecretBytes key = key_of(fill);
  return Bytes(key.begin(), key.end());
}

// The base64 of the same bytes that bytes_of(0xA1) returns, so a pin read from a line with k_a
// equals bytes_of(0xA1); k_b pairs with 0xB2 in the same way.
const std::string k_a = crypto::encode_base64(key_of(0xA1));
const std::string k_b = crypto::encode_base64(key_of(0xB2));

TEST(PeerPins, TheLinesOfEarlierBuildsAndTheNewFormsReadAndAreWrittenBackAsTheyStand) {
  const std::string text = fmt::format(
      "# The public keys this device first saw for each account it shares with: account id, then\n"
      "u-mark sealing:{0} signing:{1}\n"
      "u-owner sealing:- signing:{1}\n"
      "u-odd sealing:AAAA signing:-\n"  // a malformed key an earlier build pinned: kept, it never matches
      "email:mark@korvella.example account:u-mark sealing:{0} signing:{1}\n"
      "resource:project:p1 signing:{1}\n",
      k_a, k_b);
  const auto pins = read_peer_pins("/cfg/pins", text);
  ASSERT_TRUE(pins) << pins.error().display();
  ASSERT_TRUE(pins->account("u-owner"));
  // A "-" in the text reads as no key at all, not as an empty one.
  EXPECT_FALSE(pins->account("u-owner")->sealing);
  // AAAA is four base64 characters, which decode to three bytes. An account line keeps such a
  // short key, while the email and agent lines in the next test are refused for it.
  EXPECT_EQ(pins->account("u-odd")->sealing->size(), 3u);
  ASSERT_TRUE(pins->email("mark@korvella.example"));
  EXPECT_EQ(pins->email("mark@korvella.example")->account_id, "u-mark");
  ASSERT_TRUE(pins->resource("project", "p1"));
  // The kind is part of what a resource is looked up by: p1 is pinned as a project, so asking for
  // a task p1 finds nothing.
  EXPECT_FALSE(pins->resource("task", "p1"));

  // The second writing is compared with the first, not with the input text, so what is pinned here
  // is that writing and reading again changes nothing further.
  const auto again = read_peer_pins("/cfg/pins", write_peer_pins(*pins));
  ASSERT_TRUE(again);
  EXPECT_EQ(write_peer_pins(*again), write_peer_pins(*pins));
  // The leading newline matters: the email line ends in the same "u-mark sealing:... signing:..."
  // text after "account:", and without the newline that line alone would satisfy the search.
  EXPECT_NE(write_peer_pins(*pins).find("\nu-mark sealing:" + k_a + " signing:" + k_b + "\n"),
            std::string::npos);
}

TEST(PeerPins, ALineThatDoesNotReadNamesItsLine) {
  // Each case pairs a text with the reason expected for its last line. A "-" for sealing is fine
  // on an account line but not on an agent line, where only the signing key may be left out.
  const std::pair<std::string, std::string> cases[] = {
      {"u-mark sealing:" + k_a + "\n", "an account pin has three fields"},
      {"u-mark signing:" + k_a + " sealing:-\n", "expected sealing: where it says signing:"},
      {"u:mark sealing:- signing:-\n", "the first field is not an id"},
      {"u-mark sealing:not! signing:-\n", "sealing: is not base64"},
      {"email:Mark@korvella.example account:u-mark sealing:" + k_a + " signing:" + k_b + "\n",
       "the address is not one this device pins"},
      {"email:mark@korvella.example account:u-mark sealing:AAAA signing:" + k_b + "\n",
       "sealing: holds 3 bytes, not 32"},
      {"resource:calendar:c1 signing:" + k_b + "\n", "a resource is written resource:task:<id>"},
      {"resource:task:t1 signing:" + crypto::encode_base64(Bytes(32, 0)) + "\n", "signing: is all zero"},
      {"u-mark sealing:- signing:-\nu-mark sealing:- signing:-\n", "account u-mark is pinned twice"},
      {"agent:a-1 sealing:" + k_a + "\n", "an agent pin has three fields"},
      {"agent:a-1 sealing:- signing:-\n", "sealing: is not base64"},
      {"agent:a/1 sealing:" + k_a + " signing:-\n", "the agent is not an id"},
      {"agent:a-1 sealing:" + k_a + " signing:AAAA\n", "signing: holds 3 bytes, not 32"},
      {"agent:a-1 sealing:" + k_a + " signing:-\nagent:a-1 sealing:" + k_b + " signing:-\n",
       "agent a-1 is pinned twice"},
  };
  for (const auto& [text, why] : cases) {
    const auto pins = read_peer_pins("/cfg/pins", "# comment\n" + text);
    ASSERT_FALSE(pins) << text;
    EXPECT_EQ(pins.error().kind(), CliError::Kind::Config);
    // The line that does not read is the last one of the case.
    const std::string line =
        fmt::format("/cfg/pins line {} does not read (", 1 + std::ranges::count(text, '\n'));
    EXPECT_NE(pins.error().message().find(line + why), std::string::npos) << pins.error().message();
  }
}

TEST(PeerPins, MergingAddsWhatIsNewFillsAKindAndRefusesWhatAnotherRunPinnedOtherwise) {
  PeerPins pins;
  pins.accounts.push_back({"u-mark", std::nullopt, bytes_of(0xB2)});
  PeerPins added;
  // The missing signing key is no disagreement with the one already pinned; only the sealing key
  // is filled in.
  added.accounts.push_back({"u-mark", bytes_of(0xA1), std::nullopt});
  added.resources.push_back({"task", "t1", bytes_of(0xB2)});
  // The value tells whether the merge changed the first set: true here, and false when the same
  // pins are merged again.
  EXPECT_TRUE(merge_peer_pins(pins, added, "/cfg/pins").value());
  EXPECT_TRUE(pins.account("u-mark")->sealing);
  EXPECT_FALSE(merge_peer_pins(pins, added, "/cfg/pins").value());  // nothing new the second time

  // Task t1 was pinned with 0xB2 by the merge above, so this 0xC3 clashes; the check depends on
  // that merge having come first.
  PeerPins other;
  other.resources.push_back({"task", "t1", bytes_of(0xC3)});
  const auto clash = merge_peer_pins(pins, other, "/cfg/pins");
  ASSERT_FALSE(clash);
  EXPECT_EQ(
      clash.error().display(),
      "refused: another korvella run pinned other keys for task t1 in /cfg/pins while this one ran; nothing "
      "was sealed: run the command again to check them");
}

TEST(PeerPins, AnAgentPinReadsWithOrWithoutItsSigningKeyAndAnotherRunsOtherKeyIsRefused) {
  const std::string text =
      fmt::format("agent:a-1 sealing:{0} signing:-\nagent:a-2 sealing:{0} signing:{1}\n", k_a, k_b);
  auto pins = read_peer_pins("/cfg/pins", text);
  ASSERT_TRUE(pins) << pins.error().display();
  ASSERT_TRUE(pins->agent("a-1") && pins->agent("a-2"));
  EXPECT_FALSE(pins->agent("a-1")->signing);
  EXPECT_EQ(pins->agent("a-2")->signing, bytes_of(0xB2));
  EXPECT_FALSE(pins->account("a-1"));  // an agent id is not an account
  // Both agent lines must come out next to each other, in the order read and character for
  // character, including the "-" of the first.
  EXPECT_NE(write_peer_pins(*pins).find("\n" + text), std::string::npos);

  PeerPins filled;
  // Repeats the sealing key already pinned for a-1 and brings the signing key it lacked, so the
  // merge counts as a change and not as a clash.
  filled.agents.push_back({"a-1", bytes_of(0xA1), bytes_of(0xB2)});
  EXPECT_TRUE(merge_peer_pins(*pins, filled, "/cfg/pins").value());
  EXPECT_EQ(pins->agent("a-1")->signing, bytes_of(0xB2));
  PeerPins other;
  // One differing key is enough to refuse: a-2 has 0xA1 for sealing, and the absent signing key
  // here does not soften that.
  other.agents.push_back({"a-2", bytes_of(0xC3), std::nullopt});
  const auto clash = merge_peer_pins(*pins, other, "/cfg/pins");
  ASSERT_FALSE(clash);
  EXPECT_NE(clash.error().message().find("pinned other keys for agent a-2"), std::string::npos);
}

TEST(PeerPins, AnAddressIsPinnedTrimmedWithItsAsciiLettersLowered) {
  // The É is outside ASCII and stays a capital, while the letters around it are lowered: ÉCOLE
  // becomes École.
  EXPECT_EQ(pinned_email_of("  Mark.ÉCOLE@Korvella.Example \n"), "mark.École@korvella.example");
  EXPECT_TRUE(is_pinnable_email("mark@korvella.example"));
  // Trimming takes blanks off the ends only, so a space inside the address makes it unpinnable.
  EXPECT_FALSE(is_pinnable_email("mark @korvella.example"));
  EXPECT_FALSE(is_pinnable_email(""));
}

}  // namespace
}  // namespace korvella::core::trust
