#include "core/trust/trust_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/trust/key_trust.hpp"
#include "core/trust/trust_files.hpp"
#include "support/trust_folder.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;
using records::ResourceKind;

struct TrustStateFiles : TrustFolderTest {
  void SetUp() override {
    TrustState state(session);
    ASSERT_TRUE(note_made_key(state, ResourceKind::Project, "p1", 0, key_of(0xB0)));
    ASSERT_TRUE(state.commit());
  }

  // A line another program writes while a command runs.
  void append_elsewhere(std::string_view line) {
    std::ofstream out(ledger_path, std::ios::app);
    out << line << "\n";
  }

  std::string ledger_text() const {
    std::ifstream in(ledger_path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(TrustStateFiles, TheOperationsOfOneCommandReadEachFileOnceAndSeeWhatTheEarlierOnesNoted) {
  const std::string elsewhere = "project:p9 0 " + key_fingerprint_of(0xE0) + " seen";
  {
    const CommandTrust command;
    TrustState first(session);
    crypto::ResourceKeyring ring;
    ring.insert_or_assign(1, key_of(0xB1));
    ASSERT_TRUE(check_resource_keys(first, ResourceKind::Project, "p1", ring, KeyDoor::other));
    append_elsewhere(elsewhere);

    TrustState second(session);
    const auto* known = second.ledger().value();
    EXPECT_NE(known->at("project", "p1", 1), nullptr);  // noted by the first, not committed yet
    EXPECT_EQ(known->at("project", "p9", 0), nullptr);  // the file is not read again
    ASSERT_TRUE(first.commit());
  }
  // The commit merged with the file as it was by then: the other program's line stays.
  EXPECT_NE(ledger_text().find(elsewhere + "\n"), std::string::npos);
  EXPECT_NE(ledger_text().find("project:p1 1 " + key_fingerprint_of(0xB1) + " seen\n"), std::string::npos);
  // Outside the command, a new operation reads the file as it now is.
  TrustState after(session);
  EXPECT_NE(after.ledger().value()->at("project", "p9", 0), nullptr);
}

TEST_F(TrustStateFiles, ACommitWithNothingNewWritesNothingAndALedgerRewriteWritesItAsItStands) {
  // The file is replaced whole when written, so a write gives it a new inode.
  const auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(ledger_path.c_str(), &st), 0);
    return st.st_ino;
  };
  const auto before = inode();
  TrustState state(session);
  state.note_key({"project", "p1", 0, key_fingerprint_of(0xB0), true});  // held already
  ASSERT_TRUE(state.commit());
  EXPECT_EQ(inode(), before);
  const std::string text = ledger_text();
  ASSERT_TRUE(state.commit_with_ledger_written());
  EXPECT_EQ(ledger_text(), text);
  EXPECT_NE(inode(), before);
}

}  // namespace
}  // namespace korvella::core::trust
