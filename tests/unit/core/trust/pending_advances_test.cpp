#include "core/sharing/pending_advance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace korvella::core::sharing {
namespace {

namespace fs = std::filesystem;

PendingAdvance note(std::string account, std::string grant, std::string resource, std::uint8_t epoch) {
  ExcludedMember excluded{"user", "u-" + grant};
  return {std::move(account), std::move(grant), std::move(resource), "project", epoch, std::move(excluded)};
}

std::vector<std::string> grants_of(const fs::path& dir) {
  std::vector<std::string> out;
  const auto notes = read_pending_advances(dir);
  for (const auto& n : notes.value()) out.push_back(n.account + "/" + n.grant_id);
  return out;
}

TEST(PendingAdvances, NotesAreKeptPerAccountAndResourceInAnOwnerOnlyFileThatGoesWithTheLastNote) {
  testing::TempDir config;
  const fs::path dir = config.path() / "korvella" / "cli";  // made on the first note
  EXPECT_TRUE(read_pending_advances(dir).value().empty());

  ASSERT_TRUE(note_pending_advance(dir, note("ada", "g1", "p1", 4)));
  ASSERT_TRUE(note_pending_advance(dir, note("ada", "g2", "p2", 0)));
  ASSERT_TRUE(note_pending_advance(dir, note("bob", "g3", "p1", 7)));
  // A second revocation on the same resource replaces the account's note.
  ASSERT_TRUE(note_pending_advance(dir, note("ada", "g4", "p1", 5)));
  EXPECT_EQ(grants_of(dir), (std::vector<std::string>{"ada/g2", "bob/g3", "ada/g4"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / k_pending_advances_file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto found = find_pending_advance(dir, "ada", "p1").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->grant_id, "g4");
  EXPECT_EQ(found->from_epoch, 5);
  ASSERT_TRUE(found->excluded);
  EXPECT_EQ(found->excluded->member_user_id, "u-g4");
  EXPECT_EQ(find_pending_advance_of_grant(dir, "bob", "g3").value()->resource_id, "p1");
  EXPECT_FALSE(find_pending_advance_of_grant(dir, "ada", "g3").value());

  for (const auto& [account, resource] :
       {std::pair{"ada", "p1"}, {"ada", "p9"}, {"ada", "p2"}, {"bob", "p1"}})
    ASSERT_TRUE(clear_pending_advance(dir, account, resource));
  EXPECT_FALSE(fs::exists(dir / k_pending_advances_file));
}

TEST(PendingAdvances, AFileThatDoesNotReadAsNotesIsAnErrorNotAnEmptyList) {
  for (const std::string text :
       {"not json", "{}", R"({"pendingKeyAdvances": {}})", R"({"pendingKeyAdvances": [{"account": "ada"}]})",
        R"({"pendingKeyAdvances": [{"account": "a", "grantId": "g", "resourceId": "p", "resourceKind": "task",
            "fromEpoch": 256}]})"}) {
    testing::TempDir dir;
    std::ofstream(dir.path() / k_pending_advances_file) << text;
    const auto read = read_pending_advances(dir.path());
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), CliError::Kind::Config);
    EXPECT_NE(read.error().message().find((dir.path() / k_pending_advances_file).string()),
              std::string::npos);
    EXPECT_FALSE(note_pending_advance(dir.path(), note("ada", "g1", "p1", 0))) << text;
  }
}

}  // namespace
}  // namespace korvella::core::sharing
