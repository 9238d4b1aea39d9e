/*
 * Checks the record of key advances sent for an organization, kept in one file of the session's
 * folder. An advance is noted under the operation it belongs to, read back by operation and
 * project, and dropped when that operation is cleared. The tests interleave two operations to show
 * that they do not mix, then put an incomplete entry in the file.
 */
#include "core/trust/org_key_advances.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/trust/trust_files.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::trust {
namespace {

namespace fs = std::filesystem;
using namespace testing;

struct OrgKeyAdvances : ::testing::Test {
  TempDir config;
  FakeService service;
  session::Session session = session_for(service, key_of(0x11));
  // The two operations differ only in their last field, so a lookup that ignored it would mix
  // their advances.
  const OrgOperation rotation{"ada", "o1", std::nullopt};
  const OrgOperation removal{"ada", "o1", "u-tess"};

  void SetUp() override { session.state_dir = config.path(); }

  std::vector<std::int32_t> epochs(const OrgOperation& operation, std::string_view project) {
    std::vector<std::int32_t> out;
    // The result is given a name because looping over value() of a temporary would leave the loop
    // reading a destroyed object.
    const auto sent = sent_org_advances(session, operation, project);
    for (const auto& advance : sent.value()) out.push_back(advance.key_epoch);
    return out;
  }
};

// Each operation's advances are its own, per project and in the order sent;
// ending one leaves the others, and the file goes with the last.
TEST_F(OrgKeyAdvances, TheAdvancesOfEachOperationAreKeptApartUntilItEnds) {
  // Asked before anything is noted: a missing file reads as no advances, not as an error.
  EXPECT_TRUE(epochs(rotation, "p1").empty());
  ASSERT_TRUE(note_sent_org_advance(session, {rotation, "p1", 1, {"g-vic"}, {}}));
  ASSERT_TRUE(note_sent_org_advance(session, {removal, "p1", 2, {"g-vic", "g-otto"}, {"tess@x"}}));
  ASSERT_TRUE(note_sent_org_advance(session, {rotation, "p1", 3, {}, {}}));
  ASSERT_TRUE(note_sent_org_advance(session, {rotation, "p2", 1, {}, {}}));
  // Epoch 2 was noted between these two for the removal and must not show up here.
  EXPECT_EQ(epochs(rotation, "p1"), (std::vector<std::int32_t>{1, 3}));
  const auto removed = sent_org_advances(session, removal, "p1").value();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].grant_ids, (std::vector<std::string>{"g-vic", "g-otto"}));
  EXPECT_EQ(removed[0].left_out, std::vector<std::string>{"tess@x"});
  // Same organization and project under another account: nothing is found.
  EXPECT_TRUE(epochs({"bob", "o1", std::nullopt}, "p1").empty());

  // Clearing takes no project, so the rotation's entries for both p1 and p2 go.
  ASSERT_TRUE(clear_sent_org_advances(session, rotation));
  EXPECT_TRUE(epochs(rotation, "p2").empty());
  EXPECT_EQ(epochs(removal, "p1"), std::vector<std::int32_t>{2});
  ASSERT_TRUE(clear_sent_org_advances(session, removal));
  EXPECT_FALSE(fs::exists(config.path() / k_org_advances_file.name));
}

// A file that does not read stops the read, naming it; nothing is written
// over it.
TEST_F(OrgKeyAdvances, AFileThatDoesNotReadStopsNamingIt) {
  const fs::path file = config.path() / k_org_advances_file.name;
  // Valid JSON, but the entry stops after the project and has no epoch.
  std::ofstream(file) << R"({"orgKeyAdvances": [{"account": "ada", "orgId": "o1", "projectId": "p1"}]})";
  const auto read = sent_org_advances(session, rotation, "p1");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), CliError::Kind::Config);
  EXPECT_NE(read.error().message().find(file.string()), std::string::npos) << read.error().message();
  // The advance given here is complete, so the failure comes from what the file already holds.
  EXPECT_FALSE(note_sent_org_advance(session, {rotation, "p1", 1, {}, {}}));
}

}  // namespace
}  // namespace korvella::core::trust
