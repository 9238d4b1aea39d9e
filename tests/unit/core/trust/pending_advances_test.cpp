/*
 * Checks the notes of key advances still owed, which are kept as JSON in a file under the
 * session's state directory. Tests add notes with note_pending_advance, look them up by account
 * and resource or by account and grant, and remove them with clear_pending_advance. These calls
 * share no state but that file, so some tests write it by hand to check what is read from older or
 * broken content. A missing file counts as no notes, whereas a file that cannot be read as notes
 * stops both reading and adding.
 */
#include "core/trust/pending_advances.hpp"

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
using namespace testing;

// Builds a project note whose excluded user is named after the grant, so "g4" gives "u-g4" and a
// test can tell from the member which note it got back.
PendingAdvance note(std::string account, std::string grant, std::string resource, std::uint8_t epoch) {
  // Must be built before the return statement, which moves grant away.
  ExcludedMember excluded{"user", "u-" + grant};
  return {std::move(account),  std::move(grant), std::move(resource), "project", epoch,
          std::move(excluded), std::nullopt};
}

// The session is made from the service, so service has to be declared before it. Each test gets
// its own temporary directory and so starts without notes.
struct PendingAdvances : ::testing::Test {
  TempDir config;
  FakeService service;
  session::Session session = session_for(service, key_of(0x11));
  fs::path file;

  void SetUp() override {
    session.state_dir = config.path() / "korvella" / "cli";  // made on the first note
    // The path the tests use to look at the file or write it directly, bypassing the functions
    // under test.
    file = *session.state_dir / k_pending_advances_file.name;
  }

  // Lists the notes as "account/grant" in the order they are read, so one comparison covers both
  // which notes are left and their order.
  std::vector<std::string> grants_of() {
    std::vector<std::string> out;
    const auto notes = read_pending_advances(session);
    for (const auto& n : notes.value()) out.push_back(n.account + "/" + n.grant_id);
    return out;
  }
};

TEST_F(PendingAdvances, NotesAreKeptPerAccountAndResourceInAnOwnerOnlyFileThatGoesWithTheLastNote) {
  // Neither the directory nor the file exists yet, and this still reads as an empty list and not
  // as an error.
  EXPECT_TRUE(read_pending_advances(session).value().empty());

  ASSERT_TRUE(note_pending_advance(session, note("ada", "g1", "p1", 4)));
  ASSERT_TRUE(note_pending_advance(session, note("ada", "g2", "p2", 0)));
  ASSERT_TRUE(note_pending_advance(session, note("bob", "g3", "p1", 7)));
  // A second revocation on the same resource replaces the account's note.
  ASSERT_TRUE(note_pending_advance(session, note("ada", "g4", "p1", 5)));
  // ada's second note for p1 takes out g1 and goes to the end instead of into its place: g1, g2,
  // g3 becomes g2, g3, g4. bob's note for p1 stays, since a note belongs to an account and a
  // resource together.
  EXPECT_EQ(grants_of(), (std::vector<std::string>{"ada/g2", "bob/g3", "ada/g4"}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto found = find_pending_advance(session, "ada", "p1").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->grant_id, "g4");
  EXPECT_EQ(found->from_epoch, 5);
  ASSERT_TRUE(found->excluded);
  EXPECT_EQ(found->excluded->member_user_id, "u-g4");
  EXPECT_EQ(find_pending_advance_of_grant(session, "bob", "g3").value()->resource_id, "p1");
  // Grant g3 exists but is bob's, so looking it up for ada succeeds and finds nothing.
  EXPECT_FALSE(find_pending_advance_of_grant(session, "ada", "g3").value());

  // No note was made for ada and p9, and clearing it still succeeds. The last pair removes the
  // last note, and with it the file.
  for (const auto& [account, resource] :
       {std::pair{"ada", "p1"}, {"ada", "p9"}, {"ada", "p2"}, {"bob", "p1"}})
    ASSERT_TRUE(clear_pending_advance(session, account, resource));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(PendingAdvances, TheFileOfEarlierBuildsReadsAsItStands) {
  // The directory is otherwise made by the first note, and this test writes the file without
  // making one.
  fs::create_directories(*session.state_dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is read.
  std::ofstream(file) << R"({
  "pendingKeyAdvances": [
    {
      "account": "ada@korvella.example",
      "fromEpoch": 3,
      "grantId": "g1",
      "resourceId": "p1",
      "resourceKind": "project"
    },
    {
      "account": "ada@korvella.example",
      "excludedMemberType": "user",
      "excludedMemberUserId": "u-mark",
      "fromEpoch": 0,
      "grantId": "g2",
      "resourceId": "t1",
      "resourceKind": "task"
    }
  ]
}
)";
  const auto notes = read_pending_advances(session);
  ASSERT_TRUE(notes) << notes.error().display();
  ASSERT_EQ(notes->size(), 2u);
  // The first entry names no excluded member, which is accepted and reads as none; the second
  // gives both type and user id.
  EXPECT_FALSE((*notes)[0].excluded);
  EXPECT_EQ((*notes)[1].excluded->member_user_id, "u-mark");
  EXPECT_EQ((*notes)[1].from_epoch, 0);
}

TEST_F(PendingAdvances, ATasksNoteKeepsTheProjectWhoseKeyItsNewKeyIsOwedAWrapUnder) {
  // The last value is the project under whose key the task's new key still has to be wrapped; the
  // one before it leaves the excluded member out.
  PendingAdvance owed{"ada", "g1", "t1", "task", 0, std::nullopt, "p1"};
  ASSERT_TRUE(note_pending_advance(session, owed));
  // Adding another note must not cost the first its project, nor give one to a note made without
  // it.
  ASSERT_TRUE(note_pending_advance(session, note("ada", "g2", "p2", 0)));
  EXPECT_EQ(find_pending_advance(session, "ada", "t1").value()->wrap_under_project, "p1");
  EXPECT_FALSE(find_pending_advance(session, "ada", "p2").value()->wrap_under_project);
}

// The revoked member's address, and the members of grants revoked while the
// advance waited for them, are kept with the note and read back as written.
TEST_F(PendingAdvances, ANoteKeepsTheAddressOfTheMemberLeftOutAndThoseRevokedSince) {
  PendingAdvance owed = note("ada", "g1", "p1", 2);
  owed.excluded->member_email = "tess@x";
  // The capital in "Tess@x" is deliberate: it differs from the "tess@x" above and must come back
  // unchanged, not lowered. The agent has no address, which must read back as absent.
  owed.also_excluded = {{"user", "u-alias", "Tess@x"}, {"agent", "a-1", std::nullopt}};
  ASSERT_TRUE(note_pending_advance(session, owed));
  const auto found = find_pending_advance(session, "ada", "p1").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->excluded->member_email, "tess@x");
  ASSERT_EQ(found->also_excluded.size(), 2u);
  EXPECT_EQ(
      (std::vector<std::string>{found->also_excluded[0].member_user_id, *found->also_excluded[0].member_email,
                                found->also_excluded[1].member_type}),
      (std::vector<std::string>{"u-alias", "Tess@x", "agent"}));
  EXPECT_FALSE(found->also_excluded[1].member_email);
}

TEST_F(PendingAdvances, AFileThatDoesNotReadAsNotesStopsEveryUseNamingWhereAndIsNeverWrittenOver) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "expected ident at line 1 column 2"},
      {"{}", "missing field `pendingKeyAdvances` at line 1 column 2"},
      {R"({"pendingKeyAdvances": {}})", "invalid type: map, expected a sequence at line 1 column 23"},
      {R"({"pendingKeyAdvances": [{"account": "ada"}]})", "missing field `grantId`"},
      {R"({"pendingKeyAdvances": [{"account": "a", "grantId": "g", "resourceId": "p", "resourceKind": "task",
          "fromEpoch": 256}]})",
       "at line 2"},
      {R"({"pendingKeyAdvances": [{"account": "a", "grantId": "g", "resourceId": "p", "resourceKind": "calendar",
          "fromEpoch": 2}]})",
       "note 1: the resource kind is task or project"},
      {R"({"pendingKeyAdvances": [{"account": "a", "grantId": "g", "resourceId": "p", "resourceKind": "task",
          "fromEpoch": 2, "excludedMemberType": "user"}]})",
       "note 1: an excluded member has both a type and a user id"},
      {R"({"pendingKeyAdvances": [{"account": "a", "grantId": "g", "resourceId": "p", "resourceKind": "project",
          "fromEpoch": 2, "wrapUnderProject": "p0"}]})",
       "note 1: only a task's advance owes a wrap under a project's key"},
      {R"({"pendingKeyAdvances": [{"account": "a", "grantId": "g", "resourceId": "p", "resourceKind": "task",
          "fromEpoch": 2, "excludedMemberEmail": "t@x"}]})",
       "note 1: an excluded member's address comes with their type and user id"},
  };
  fs::create_directories(*session.state_dir);
  for (const auto& [text, where] : cases) {
    // Opening the stream truncates the file, so each case replaces the text of the one before.
    std::ofstream(file) << text;
    const auto read = read_pending_advances(session);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), CliError::Kind::Config);
    // Searching backwards from position 0 can only match at the start, so the message has to begin
    // with the file's path.
    EXPECT_EQ(read.error().message().rfind(file.string() + " does not read (", 0), 0u)
        << read.error().message();
    EXPECT_NE(read.error().message().find(where), std::string::npos) << read.error().message();
    // The note itself is valid; it is refused because of what the file already holds. The text is
    // then read back and compared in full, to show that the refused call left the file as it was.
    EXPECT_FALSE(note_pending_advance(session, note("ada", "g1", "p1", 0))) << text;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
}

}  // namespace
}  // namespace korvella::core::trust
