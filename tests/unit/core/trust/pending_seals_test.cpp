/*
 * Runs noting, finding and clearing of pending seals against a real file in a temporary folder.
 * Each call goes through the fixture's session, whose state_dir says where the file lives. A note
 * is found by account and invite together, the file appears with the first note and goes with the
 * last, and text that does not read as notes fails all three operations.
 */
#include "core/trust/pending_seals.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/trust/trust_files.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::trust {
namespace {

namespace fs = std::filesystem;

PendingSeal pending_seal_of(std::string account, std::string invite, std::string claimer) {
  // Built before the return moves invite away. Invite "i1" gives task "t-i1", which the first test
  // looks for.
  std::string task = "t-" + invite;
  return {std::move(account), std::move(invite), std::move(task), std::move(claimer)};
}

struct PendingSeals : ::testing::Test {
  // Order matters here: dir and file are derived from home, and session from service, so each has
  // to be declared after its source.
  testing::TempDir home;
  testing::FakeService service;
  session::Session session = testing::session_for(service, testing::key_of(0x11));
  fs::path dir = home.path() / "korvella" / "cli";  // made on the first note
  fs::path file = dir / k_pending_seals_file.name;

  void SetUp() override { session.state_dir = dir; }
};

TEST_F(PendingSeals, NotesAreKeptPerAccountAndInviteInAnOwnerOnlyFileThatGoesWithTheLastNote) {
  EXPECT_FALSE(find_pending_seal(session, "ada", "i1").value());

  ASSERT_TRUE(note_pending_seal(session, pending_seal_of("ada", "i1", "u-olga")));
  ASSERT_TRUE(note_pending_seal(session, pending_seal_of("bob", "i1", "u-olga")));
  // The same seal sent again replaces the account's note.
  ASSERT_TRUE(note_pending_seal(session, pending_seal_of("ada", "i1", "u-ivan")));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto found = find_pending_seal(session, "ada", "i1").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->task_id, "t-i1");
  EXPECT_EQ(found->claimer_user_id, "u-ivan");
  EXPECT_TRUE(find_pending_seal(session, "bob", "i1").value());
  EXPECT_FALSE(find_pending_seal(session, "ada", "i2").value());

  // The second clear of ada finds nothing and still succeeds, leaving bob's note in place;
  // clearing bob then removes the last note and the file with it.
  for (const auto* account : {"ada", "ada", "bob"}) ASSERT_TRUE(clear_pending_seal(session, account, "i1"));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(PendingSeals, AFileThatDoesNotReadAsNotesIsAnErrorNotAnEmptyList) {
  fs::create_directories(dir);
  // Folder and file get owner-only modes so that the refusal comes from the text and not from the
  // permissions.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  for (const std::string text : {"not json", "[]", R"({"pendingInviteSeals": {}})",
                                 R"({"pendingInviteSeals": [{"account": "ada", "inviteId": "i1"}]})"}) {
    // The unnamed stream closes at the end of the statement, so the text is in the file before it
    // is read.
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const auto read = find_pending_seal(session, "ada", "i1");
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), CliError::Kind::Config);
    // Writers must fail as well: taking unreadable text for an empty list would let a write
    // replace what the file holds.
    EXPECT_FALSE(note_pending_seal(session, pending_seal_of("ada", "i1", "u-olga"))) << text;
    EXPECT_FALSE(clear_pending_seal(session, "ada", "i1")) << text;
  }
}

TEST_F(PendingSeals, WithoutAFolderNothingIsFoundOrClearedAndANoteIsRefused) {
  session.state_dir = std::nullopt;
  EXPECT_FALSE(find_pending_seal(session, "ada", "i1").value());
  // With nowhere to keep notes there is nothing to clear, so that succeeds, while a new note would
  // be lost and has to be an error.
  EXPECT_TRUE(clear_pending_seal(session, "ada", "i1"));
  const auto noted = note_pending_seal(session, pending_seal_of("ada", "i1", "u-olga"));
  ASSERT_FALSE(noted);
  EXPECT_EQ(noted.error().kind(), CliError::Kind::Config);
}

}  // namespace
}  // namespace korvella::core::trust
