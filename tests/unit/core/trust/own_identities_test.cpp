#include "core/trust/own_identities.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/trust/trust_files.hpp"
#include "crypto/base64.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::trust {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string k_one = crypto::encode_base64(Bytes(32, 0x01));
const std::string k_two = crypto::encode_base64(Bytes(32, 0x02));
const std::string k_three = crypto::encode_base64(Bytes(32, 0x03));

crypto::SharingPublicKeys keys(const std::string& sealing, const std::string& signing) {
  return {sealing, signing};
}

TEST(OwnKeyNotes, LinesReadAndAreWrittenBackAsTheyStand) {
  const std::string text =
      "# comment\nidentity ada@korvella.example https://api.korvella.example sealing:" + k_one +
      " signing:" + k_two + "\npublished ada@korvella.example http://127.0.0.1:8080 sealing:" + k_three +
      " signing:" + k_two + "\n";
  const auto notes = read_own_key_notes("/cfg/own", text);
  ASSERT_TRUE(notes) << notes.error().display();
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[0].kind, OwnKeyNote::Kind::identity);
  EXPECT_EQ((*notes)[1].api_url, "http://127.0.0.1:8080");
  EXPECT_EQ((*notes)[1].sealing, Bytes(32, 0x03));
  const std::string written = write_own_key_notes(*notes);
  EXPECT_TRUE(written.starts_with("# "));
  EXPECT_TRUE(written.ends_with(text.substr(std::string("# comment\n").size()))) << written;
}

TEST(OwnKeyNotes, ALineThatDoesNotReadNamesItsLine) {
  const std::string account = "ada@korvella.example https://api.korvella.example";
  const std::string keys = " sealing:" + k_one + " signing:" + k_two;
  const std::pair<std::string, std::string> cases[] = {
      {"identity " + account + " sealing:" + k_one + "\n", "a line has five fields"},
      {"seen " + account + keys + "\n", "a line begins with identity or published"},
      {"identity Ada@korvella.example https://api.korvella.example" + keys + "\n",
       "the address is not one this device writes"},
      {"identity " + account + " signing:" + k_one + " sealing:" + k_two + "\n",
       "expected sealing: where it says signing:"},
      {"identity " + account + " sealing:AAAA signing:" + k_two + "\n", "sealing: holds 3 bytes, not 32"},
      {"identity " + account + keys + "\nidentity " + account + " sealing:" + k_three + " signing:" + k_two +
           "\n",
       "ada@korvella.example at https://api.korvella.example has two identity lines"},
  };
  for (const auto& [text, why] : cases) {
    const auto notes = read_own_key_notes("/cfg/own", text);
    ASSERT_FALSE(notes) << text;
    EXPECT_EQ(notes.error().kind(), CliError::Kind::Config);
    const std::string line = fmt::format("/cfg/own line {} does not read (", std::ranges::count(text, '\n'));
    EXPECT_NE(notes.error().message().find(line + why), std::string::npos) << notes.error().message();
  }
}

struct OwnIdentities : ::testing::Test {
  TempDir home;
  FakeService service;
  session::Session session = session_for(service, key_of(0x11));
  fs::path dir = home.path() / "cli";

  void SetUp() override { session.state_dir = dir; }

  std::string file_text() const {
    std::ifstream in(dir / k_own_keys_file.name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(OwnIdentities, TheIdentitySeenLastIsTheOneKeptAndEveryKeySentIsRemembered) {
  OwnIdentityMemory memory(session);
  EXPECT_FALSE(memory.seen_identity().value());
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));
  // A rotation another device made is taken: one identity line, the new one.
  ASSERT_TRUE(memory.saw_identity(keys(k_three, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_three, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));  // again: no second line
  const auto seen = memory.seen_identity().value();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->x25519_public_key, k_three);
  EXPECT_TRUE(memory.published_here(keys(k_one, k_two)).value());
  EXPECT_TRUE(memory.published_here(keys(k_three, k_two)).value());
  EXPECT_FALSE(memory.published_here(keys(k_two, k_two)).value());
  EXPECT_FALSE(memory.published_here(keys(k_one, k_three)).value());  // both keys count
  EXPECT_FALSE(memory.published_here(keys("not base64!", k_two)).value());
  const std::string text = file_text();
  EXPECT_EQ(std::ranges::count(text, '\n') - std::ranges::count(text, '#'), 3) << text;
  EXPECT_NE(text.find("identity me@example.com " + service.base_url() + " sealing:" + k_three),
            std::string::npos);
}

TEST_F(OwnIdentities, EachAccountAndServiceHasItsOwnIdentity) {
  OwnIdentityMemory memory(session);
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));
  session::Session other = session_for(service, key_of(0x11));
  other.state_dir = dir;
  other.email = "  Bob@Example.com ";
  OwnIdentityMemory bobs(other);
  EXPECT_FALSE(bobs.seen_identity().value());
  EXPECT_FALSE(bobs.published_here(keys(k_one, k_two)).value());
  ASSERT_TRUE(bobs.saw_identity(keys(k_three, k_two)));
  EXPECT_EQ(memory.seen_identity().value()->x25519_public_key, k_one);
  EXPECT_NE(file_text().find("identity bob@example.com "), std::string::npos);
}

TEST_F(OwnIdentities, WithoutAFolderNothingIsKeptOrSeen) {
  session.state_dir.reset();
  OwnIdentityMemory memory(session);
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));
  EXPECT_FALSE(memory.seen_identity().value());
  EXPECT_FALSE(memory.published_here(keys(k_one, k_two)).value());
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(OwnIdentities, ADamagedFileStopsWithoutBeingWrittenOver) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  { std::ofstream(dir / k_own_keys_file.name) << "identity me@example.com\n"; }
  OwnIdentityMemory memory(session);
  EXPECT_FALSE(memory.seen_identity());
  EXPECT_FALSE(memory.saw_identity(keys(k_one, k_two)));
  EXPECT_EQ(file_text(), "identity me@example.com\n");
}

}  // namespace
}  // namespace korvella::core::trust
