/*
 * Compares the advice that ends a refusal: which line of which trust file stands in the way, what
 * to ask the other person first, and what removing the line does. The lines are built by hand from
 * path, number and text, and the expected sentences are spelled out so that a change of wording
 * shows.
 */
#include "core/trust/way_back.hpp"

#include <gtest/gtest.h>

namespace korvella::core::trust {
namespace {

// The ending that ledger and pin advice share, appended to the exact expectations below.
constexpr std::string_view k_tail =
    "the next command takes the service's key as on first sight. Nothing is removed by itself";

TEST(WayBack, ALedgerRefusalNamesItsLineWhatToAskTheOwnerAndWhatRemovingItDoes) {
  const TrustFileLine line{"/cfg/advanced-key-epochs", 7, "project:p1 2 ab:cd seen"};
  EXPECT_EQ(
      ledger_way_back(line, "project p1", 2, "ab:cd"),
      std::string("Line 7 of /cfg/advanced-key-epochs holds it: \"project:p1 2 ab:cd seen\". First ask the "
                  "owner whether project p1 was re-keyed, and compare ab:cd with the fingerprint on the "
                  "owner's own line for project p1 epoch 2 in their advanced-key-epochs: if theirs is "
                  "another, or they have none, remove that line, and ") +
          std::string(k_tail));
  // A line this command noted has no number yet.
  const TrustFileLine noted{"/cfg/advanced-key-epochs", 0, "task:t1 0 ab:cd seen"};
  EXPECT_TRUE(
      ledger_way_back(noted, "task t1", 0, "ab:cd")
          .starts_with("/cfg/advanced-key-epochs holds it in the line \"task:t1 0 ab:cd seen\", noted by "
                       "this command. First ask the owner whether task t1 was re-keyed"));
}

TEST(WayBack, ARefusalOfSeveralLedgerLinesNamesThemAllInOneWayBack) {
  const TrustFileLine lines[] = {{"/cfg/advanced-key-epochs", 5, "project:p1 0 ab:cd seen"},
                                 {"/cfg/advanced-key-epochs", 9, "project:p1 1 ef:01 seen"},
                                 {"/cfg/advanced-key-epochs", 0, "project:p1 2 23:45 seen"}};
  EXPECT_EQ(
      ledger_lines_way_back(lines, "project p1"),
      "Lines 5, 9 and one noted by this command of /cfg/advanced-key-epochs hold them: \"project:p1 0 "
      "ab:cd seen\", \"project:p1 1 ef:01 seen\" and \"project:p1 2 23:45 seen\". First ask the owner "
      "whether project p1 was re-keyed, and compare the fingerprint on each of those lines with the one "
      "on the owner's own line for project p1 at its epoch in their advanced-key-epochs: if theirs is "
      "another, or they have none, remove those lines, and " +
          std::string(k_tail));
}

TEST(WayBack, APinRefusalNamesEveryLineThatWouldRefuseTheNextCommand) {
  const TrustFileLine account{"/cfg/pinned-peer-keys", 3, "u-mark sealing:A signing:B"};
  const TrustFileLine email{"/cfg/pinned-peer-keys", 5, "email:mark@x account:u-mark sealing:A signing:B"};
  const std::string ask =
      "ask mark@x for the fingerprint of their sealing key that their own results show, and "
      "compare it with 12:34";
  // The caller's question is set between "First " and the condition. The condition is the reverse
  // of the ledger's: a pin line goes if the other person confirms the key now given, a ledger line
  // if the owner's fingerprint differs or is missing.
  EXPECT_EQ(pin_way_back(std::span(&account, 1), ask),
            "Line 3 of /cfg/pinned-peer-keys holds that pin: \"u-mark sealing:A signing:B\". First " + ask +
                ": if it is the one given, remove that line, and " + std::string(k_tail));
  const TrustFileLine both[] = {account, email};
  // With two lines the wording turns plural throughout, and one answer covers both, since they
  // hold the same key.
  EXPECT_EQ(pin_way_back(both, ask),
            "Lines 3 and 5 of /cfg/pinned-peer-keys hold those pins: \"u-mark sealing:A signing:B\" and "
            "\"email:mark@x account:u-mark sealing:A signing:B\". First " +
                ask + ": if it is the one given, remove those lines, and " + std::string(k_tail));
}

}  // namespace
}  // namespace korvella::core::trust
