/*
 * Keeps notes of seals that are still pending in a small JSON file, with one note for each account
 * and invite. The tests follow the file from its creation on the first note to its removal with
 * the last, and check that unreadable content is reported as an error.
 */
#include "core/sharing/pending_seals.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace korvella::core::sharing {
namespace {

namespace fs = std::filesystem;

PendingSeal pending_seal_of(std::string account, std::string invite, std::string claimer) {
  // The task id has to be built before invite is moved from in the return below. Invite "i1" gives
  // task "t-i1".
  std::string task = "t-" + invite;
  return {std::move(account), std::move(invite), std::move(task), std::move(claimer)};
}

TEST(PendingSeals, NotesAreKeptPerAccountAndInviteInAnOwnerOnlyFileThatGoesWithTheLastNote) {
  testing::TempDir config;
  const fs::path dir = config.path() / "korvella" / "cli";  // made on the first note
  EXPECT_TRUE(read_pending_seals(dir).value().empty());

  ASSERT_TRUE(note_pending_seal(dir, pending_seal_of("ada", "i1", "u-olga")));
  ASSERT_TRUE(note_pending_seal(dir, pending_seal_of("bob", "i1", "u-olga")));
  // The same seal sent again replaces the account's note.
  ASSERT_TRUE(note_pending_seal(dir, pending_seal_of("ada", "i1", "u-ivan")));
  // Three notes were written but two remain, because the second "i1" note for ada replaced her
  // first and left bob's alone.
  ASSERT_EQ(read_pending_seals(dir).value().size(), 2u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / k_pending_seals_file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto found = find_pending_seal(dir, "ada", "i1").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->task_id, "t-i1");
  EXPECT_EQ(found->claimer_user_id, "u-ivan");
  EXPECT_FALSE(find_pending_seal(dir, "ada", "i2").value());

  // Clearing ada's note twice shows that clearing an absent note succeeds. The file goes only
  // after bob's.
  for (const auto* account : {"ada", "ada", "bob"}) ASSERT_TRUE(clear_pending_seal(dir, account, "i1"));
  EXPECT_FALSE(fs::exists(dir / k_pending_seals_file));
}

TEST(PendingSeals, AFileThatDoesNotReadAsNotesIsAnErrorNotAnEmptyList) {
  // The last text is valid JSON with the right outer shape, but its entry lacks the other fields.
  // Adding a note fails too, so unreadable content is not taken for an empty list and written
  // over.
  for (const std::string text : {"not json", "[]", R"({"pendingInviteSeals": {}})",
                                 R"({"pendingInviteSeals": [{"account": "ada", "inviteId": "i1"}]})"}) {
    testing::TempDir dir;
    std::ofstream(dir.path() / k_pending_seals_file) << text;
    const auto read = read_pending_seals(dir.path());
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), CliError::Kind::Config);
    EXPECT_FALSE(note_pending_seal(dir.path(), pending_seal_of("ada", "i1", "u-olga"))) << text;
  }
}

}  // namespace
}  // namespace korvella::core::sharing
