#include "core/trust/key_ledger.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "crypto/key_fingerprint.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;

const std::string k_fp0 = crypto::resource_key_fingerprint(key_of(0xB0));
const std::string k_fp1 = crypto::resource_key_fingerprint(key_of(0xB1));

TEST(KeyLedger, TheAdvancesOfEarlierBuildsCountForTheIdOfEitherKindAndNewLinesNameTheirKind) {
  const std::string text = fmt::format(
      "# The key epochs this device advanced (a revocation): resource id, the newest epoch, and a\n"
      "p1 1 {1}\n"
      "project:p1 0 {0} seen\n"
      "task:t1 0 {0} made\n",
      k_fp0, k_fp1);
  auto ledger = read_key_ledger("/cfg/epochs", text);
  ASSERT_TRUE(ledger) << ledger.error().display();
  const auto of_p1 = ledger->of("project", "p1");
  ASSERT_EQ(of_p1.size(), 2u);
  EXPECT_TRUE(of_p1[0]->made);
  EXPECT_EQ(of_p1[0]->epoch, 1);
  EXPECT_FALSE(of_p1[1]->made);
  EXPECT_EQ(ledger->of("task", "p1").size(), 1u);  // the old line names no kind
  EXPECT_TRUE(ledger->of("project", "t1").empty());

  // A key seen and then made here is marked made, once.
  EXPECT_FALSE(ledger->add({"project", "p1", 0, k_fp0, false}));
  EXPECT_TRUE(ledger->add({"project", "p1", 0, k_fp0, true}));
  EXPECT_TRUE(ledger->of("project", "p1")[1]->made);
  EXPECT_EQ(write_key_ledger(*ledger).substr(write_key_ledger(*ledger).find("\np1 ")),
            "\np1 1 " + k_fp1 + "\nproject:p1 0 " + k_fp0 + " made\ntask:t1 0 " + k_fp0 + " made\n");
}

TEST(KeyLedger, ALineThatDoesNotReadNamesItsLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"p1 1\n", "a key epoch line has three or four fields"},
      {"p1 256 " + k_fp1 + "\n", "the epoch is not a number from 0 to 255"},
      {"p1 01x " + k_fp1 + "\n", "the epoch is not a number from 0 to 255"},
      {"p1 1 AB:CD\n", "the fingerprint is not one"},
      {"calendar:c1 1 " + k_fp1 + " seen\n", "a resource is written task:<id> or project:<id>"},
      {"task:t1 1 " + k_fp1 + " opened\n", "the last field is made or seen"},
      {"p/1 1 " + k_fp1 + "\n", "the resource is not an id"},
  };
  for (const auto& [text, why] : cases) {
    const auto ledger = read_key_ledger("/cfg/epochs", text);
    ASSERT_FALSE(ledger) << text;
    EXPECT_EQ(ledger.error().message().rfind("/cfg/epochs line 1 does not read (" + why, 0), 0u)
        << ledger.error().message();
  }
}

TEST(KeyLedger, AnUnfinishedLastLineCountsOnceItReadsAndIsPassedOverUntilThen) {
  // Lines are added at the end of the file: a reader meanwhile, or after a
  // crash, may find the last one without its line feed, whole or cut.
  const std::string whole = "project:p1 0 " + k_fp0 + " seen\n";
  const std::string added = "project:p1 1 " + k_fp1 + " made";
  for (std::size_t cut = 1; cut <= added.size(); ++cut) {
    const auto ledger = read_key_ledger("/cfg/epochs", whole + added.substr(0, cut));
    ASSERT_TRUE(ledger) << cut << ": " << ledger.error().display();
    EXPECT_EQ(ledger->of("project", "p1").size(), cut == added.size() ? 2u : 1u) << added.substr(0, cut);
  }
  // A finished line that does not read stops the reading, the last one too.
  EXPECT_FALSE(read_key_ledger("/cfg/epochs", whole + added.substr(0, 20) + "\n"));
  EXPECT_FALSE(read_key_ledger("/cfg/epochs", "project:p1 1 AB:CD seen\n" + whole));
}

TEST(KeyLedger, AnEpochHasOneKeyAndLaterKeysAnEarlierBuildNotedAtItAreDroppedNamingTheirLines) {
  const std::string k_fp2 = crypto::resource_key_fingerprint(key_of(0xB2));
  const std::string text = fmt::format(
      "project:p1 0 {0} seen\n"
      "project:p1 0 {1} seen\n"
      "p1 0 {0}\n"
      "task:t1 3 {1} made\n"
      "task:t1 3 {0} seen\n"
      "task:t1 3 {2} seen\n",
      k_fp0, k_fp1, k_fp2);
  auto ledger = read_key_ledger("/cfg/epochs", text);
  ASSERT_TRUE(ledger) << ledger.error().display();
  ASSERT_EQ(ledger->of("project", "p1").size(), 1u);
  EXPECT_EQ(ledger->at("project", "p1", 0)->fingerprint, k_fp0);
  EXPECT_TRUE(ledger->at("project", "p1", 0)->made);  // the same key again, as an advance: one line, made
  EXPECT_EQ(ledger->at("task", "t1", 3)->fingerprint, k_fp1);
  EXPECT_EQ(ledger->at("project", "t1", 3), nullptr);
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> dropped;
  for (const auto& line : ledger->dropped())
    dropped.emplace_back(line.line, line.kept_line, line.key.fingerprint);
  EXPECT_EQ(dropped, (decltype(dropped){{2, 1, k_fp1}, {5, 4, k_fp0}, {6, 4, k_fp2}}));

  // Another key seen at an epoch is never noted; one made here takes the place of one an earlier run made.
  EXPECT_FALSE(ledger->add({"task", "t1", 3, k_fp2, false}));
  EXPECT_FALSE(ledger->holds({"task", "t1", 3, k_fp2, false}));
  EXPECT_TRUE(ledger->add({"project", "p1", 0, k_fp2, true}));
  const std::string written = write_key_ledger(*ledger);
  EXPECT_EQ(written.substr(written.find("\nproject:")),
            "\nproject:p1 0 " + k_fp2 + " made\ntask:t1 3 " + k_fp1 + " made\n");
  EXPECT_TRUE(read_key_ledger("/cfg/epochs", written)->dropped().empty());
}

TEST(KeyLedger, EveryKeyOfAFingerprintIsFoundWhateverItsResourceOrEpochAndHoweverItWasNoted) {
  const std::string k_fp2 = crypto::resource_key_fingerprint(key_of(0xB2));
  const std::string k_fp3 = crypto::resource_key_fingerprint(key_of(0xB3));
  const std::string text = fmt::format(
      "project:p1 0 {0} made\n"
      "task:t1 0 {1} seen\n"
      "p2 4 {0}\n"
      "task:t1 1 {0} seen\n",
      k_fp0, k_fp1);
  using Found = std::vector<std::pair<std::string, int>>;
  // Asked a few times the keys are gone through; asked often, looked up in an index.
  for (const int asked_before : {0, 20}) {
    auto ledger = read_key_ledger("/cfg/epochs", text);
    ASSERT_TRUE(ledger) << ledger.error().display();
    const auto where = [&](std::string_view fingerprint) {
      Found found;
      for (const HeldKey* key : ledger->holding(fingerprint))
        found.emplace_back(std::string(key->resource_id), key->epoch);
      return found;
    };
    for (int i = 0; i < asked_before; ++i) EXPECT_EQ(where(k_fp3), Found{});
    EXPECT_EQ(where(k_fp0), (Found{{"p1", 0}, {"p2", 4}, {"t1", 1}})) << asked_before;
    EXPECT_EQ(where(k_fp1), (Found{{"t1", 0}})) << asked_before;
    EXPECT_EQ(where(k_fp2), Found{}) << asked_before;
    // Keys noted since are found too, and a key made here in the place of one
    // seen is found under its own fingerprint only.
    EXPECT_TRUE(ledger->add({"task", "t2", 0, k_fp2, false}));
    EXPECT_EQ(where(k_fp2), (Found{{"t2", 0}})) << asked_before;
    EXPECT_TRUE(ledger->add({"task", "t1", 0, k_fp2, true}));
    EXPECT_EQ(where(k_fp1), Found{}) << asked_before;
    EXPECT_EQ(where(k_fp2), (Found{{"t1", 0}, {"t2", 0}})) << asked_before;
  }
}

}  // namespace
}  // namespace korvella::core::trust
