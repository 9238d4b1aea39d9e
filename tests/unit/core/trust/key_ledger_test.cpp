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

}  // namespace
}  // namespace korvella::core::trust
