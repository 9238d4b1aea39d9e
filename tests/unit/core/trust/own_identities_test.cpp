/*
 * Checks the memory a device keeps of its own sharing identities: which key pair it last saw
 * served for an account, and which pairs it has sent. OwnIdentityMemory notes these in one file
 * per folder and refuses a new identity while an earlier one is noted. An account is known by its
 * user id where a login names one, and otherwise by email and service address, so a note may take
 * several lines. The tests drive the memory through sessions that share a folder and compare the
 * file's lines and the full refusals, whose line numbers depend on what was written before.
 */
#include "core/trust/own_identities.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/trust/trust_files.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::trust {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Each is 32 bytes long, the length the reader demands. In the tests k_one and k_three mostly
// serve as sealing keys that change, with k_two as the signing key that stays.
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
      " signing:" + k_two + "\nidentity ada@korvella.example user:0190-ab_C sealing:" + k_three +
      " signing:" + k_two + "\n";
  const auto notes = read_own_key_notes("/cfg/own", text);
  ASSERT_TRUE(notes) << notes.error().display();
  ASSERT_EQ(notes->size(), 3u);
  EXPECT_EQ((*notes)[0].kind, OwnKeyNote::Kind::identity);
  EXPECT_EQ((*notes)[1].api_urls, std::vector<std::string>{"http://127.0.0.1:8080"});
  EXPECT_EQ((*notes)[1].sealing, Bytes(32, 0x03));
  EXPECT_EQ((*notes)[1].lines, std::vector<std::size_t>{3});
  // A line with a user id stands for that account, wherever its service is.
  EXPECT_EQ((*notes)[2].user_id, "0190-ab_C");
  EXPECT_EQ((*notes)[2].api_urls, std::vector<std::string>{});
  // Writing puts a heading of its own in place of the comment that was read, while the entries
  // come back unchanged and in order; hence the comparison with the text after "# comment".
  const std::string written = write_own_key_notes(*notes);
  EXPECT_TRUE(written.starts_with("# "));
  EXPECT_TRUE(written.ends_with(text.substr(std::string("# comment\n").size()))) << written;
}

TEST(OwnKeyNotes, ALineThatDoesNotReadNamesItsLine) {
  // A well formed account and key pair, so that each case below differs from a good line in one
  // respect.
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
      {"identity ada@korvella.example user:u/1" + keys + "\n", "the user id is not one this device writes"},
      {"identity ada@korvella.example user:" + keys + "\n", "the user id is not one this device writes"},
      // One account, one identity: a line of the earlier form beside it says the same.
      {"identity ada@korvella.example user:u-1" + keys +
           "\nidentity ada@korvella.example user:u-1 sealing:" + k_three + " signing:" + k_two + "\n",
       "user u-1 has two identity lines"},
      {"identity ada@korvella.example user:u-1" + keys + "\nidentity " + account + keys + "\nidentity " +
           account + " sealing:" + k_three + " signing:" + k_two + "\n",
       "ada@korvella.example at https://api.korvella.example has two identity lines"},
  };
  // The last case shows where the limit lies: a user id line and an address line with the same
  // keys may stand together, but a further identity line with another key at that same address may
  // not.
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
  // A folder that does not exist yet, so a test can also tell whether anything created it.
  fs::path dir = home.path() / "cli";

  void SetUp() override { session.state_dir = dir; }

  // Another session of the folder: `email` at `address`, named `user_id` by its login.
  session::Session other(std::string email, std::string address, std::optional<std::string> user_id) {
    // Changes only what identifies an account: the folder stays the same, so all these sessions
    // read and write one file. The email is taken as given, with its capitals and spaces, to let
    // tests check how it is normalized.
    session::Session made = session_for(service, key_of(0x11));
    made.state_dir = dir;
    made.email = std::move(email);
    made.client.base_url = std::move(address);
    made.tokens.user_id = std::move(user_id);
    return made;
  }

  // A missing file reads as an empty string, and entries() is then empty as well.
  std::string file_text() const {
    std::ifstream in(dir / k_own_keys_file.name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void write_file(const std::string& text) const {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(dir / k_own_keys_file.name) << text;
  }

  // The lines of the file that are not comments.
  std::vector<std::string> entries() const {
    // Leaves out the heading, so tests can compare entries and their order without repeating its
    // text.
    std::vector<std::string> lines;
    std::istringstream in(file_text());
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("#")) lines.push_back(line);
    }
    return lines;
  }
};

// The refusal of a new identity, or "" when one may be made.
std::string own_refusal(OwnIdentityMemory& memory) {
  // Also checks that the error is a refusal and not a configuration error, so it does not suit a
  // damaged file. EXPECT is used because an ASSERT cannot stand in a function that returns a
  // value.
  auto allowed = memory.may_make_identity();
  if (allowed) return "";
  EXPECT_EQ(allowed.error().kind(), CliError::Kind::Refused);
  return allowed.error().display();
}

std::string own_fingerprint_of(const std::string& key) {
  // The decoded value is used unchecked, so this is for the valid keys above only.
  return crypto::key_fingerprint(*crypto::decode_base64(key));
}

TEST_F(OwnIdentities, TheIdentitySeenLastIsTheOneKeptAndEveryKeySentIsRemembered) {
  // This session's login names no user id, so each note takes a single line with the service's
  // address, which the count of lines further down relies on.
  OwnIdentityMemory memory(session);
  EXPECT_EQ(own_refusal(memory), "");
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  // Seeing and sending are noted apart. A sent pair adds a line for each distinct pair, while
  // seeing replaces the one identity line.
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));
  // A rotation another device made is taken: one identity line, the new one.
  ASSERT_TRUE(memory.saw_identity(keys(k_three, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_three, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));  // again: no second line
  // The refusal names k_three although k_one was sent again after it: sending a pair does not
  // change which identity was seen last.
  EXPECT_NE(own_refusal(memory).find("(" + own_fingerprint_of(k_three) + ")"), std::string::npos)
      << own_refusal(memory);
  EXPECT_TRUE(memory.published_here(keys(k_one, k_two)).value());
  EXPECT_TRUE(memory.published_here(keys(k_three, k_two)).value());
  EXPECT_FALSE(memory.published_here(keys(k_two, k_two)).value());
  EXPECT_FALSE(memory.published_here(keys(k_one, k_three)).value());  // both keys count
  // Text that cannot be decoded was never sent, so the answer is no rather than an error.
  EXPECT_FALSE(memory.published_here(keys("not base64!", k_two)).value());
  const std::string text = file_text();
  // Newlines less "#" signs gives the number of entries, as long as each comment line has exactly
  // one such sign: here one identity line and two published ones.
  EXPECT_EQ(std::ranges::count(text, '\n') - std::ranges::count(text, '#'), 3) << text;
  EXPECT_NE(text.find("identity me@example.com " + service.base_url() + " sealing:" + k_three),
            std::string::npos);
}

TEST_F(OwnIdentities, EachAccountAndServiceHasItsOwnIdentity) {
  OwnIdentityMemory memory(session);
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));
  session::Session bob = other("  Bob@Example.com ", service.base_url(), std::nullopt);
  OwnIdentityMemory bobs(bob);
  EXPECT_EQ(own_refusal(bobs), "");
  // These very keys were sent from this folder, but for the other account.
  EXPECT_FALSE(bobs.published_here(keys(k_one, k_two)).value());
  ASSERT_TRUE(bobs.saw_identity(keys(k_three, k_two)));
  // Asked after Bob's identity was noted at the same address, to show that it did not replace the
  // first one.
  EXPECT_NE(own_refusal(memory).find("(" + own_fingerprint_of(k_one) + ")"), std::string::npos);
  EXPECT_NE(file_text().find("identity bob@example.com "), std::string::npos);
}

// The user id the login names is the account: found at every spelling of the
// service's address, and under another user id the email's identity refuses
// a new one too, naming both.
TEST_F(OwnIdentities, TheAccountIsTheUserIdItsLoginNames) {
  session::Session ada = other("ada@korvella.example", "http://127.0.0.1:8080", "u-1");
  OwnIdentityMemory noted(ada);
  // With a user id known, one sighting writes two lines, one under the id and one under the
  // address. Sending does the same, so the two calls give four entries, identities first.
  ASSERT_TRUE(noted.saw_identity(keys(k_one, k_two)));
  ASSERT_TRUE(noted.publishing(keys(k_one, k_two)));
  const std::string keys_one = " sealing:" + k_one + " signing:" + k_two;
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"identity ada@korvella.example user:u-1" + keys_one,
                                      "identity ada@korvella.example http://127.0.0.1:8080" + keys_one,
                                      "published ada@korvella.example user:u-1" + keys_one,
                                      "published ada@korvella.example http://127.0.0.1:8080" + keys_one}));
  const std::string path = (dir / k_own_keys_file.name).string();
  // The start shared by the refusals below; what follows depends on whether the user id, the email
  // or the address led to the note.
  const std::string seen = "the service no longer serves this account's sharing identity (" +
                           own_fingerprint_of(k_one) + "), which this machine saw; nothing was changed. ";
  const std::string noted_as = "as user u-1 (and at http://127.0.0.1:8080 as earlier versions read it)";

  session::Session spelt = other("Ada@Korvella.example", "http://localhost:8080", "u-1");
  OwnIdentityMemory elsewhere(spelt);
  EXPECT_EQ(
      own_refusal(elsewhere),
      seen + "Lines 7 and 8 of " + path + " note it for ada@korvella.example " + noted_as +
          ". Check first whether this account was deleted and made again, or its keys reset: if not, the "
          "service is hiding the identity people pinned, and those lines must stay. Once those lines are "
          "removed (or after `korvella auth logout --purge`), the next login makes a new identity");
  EXPECT_TRUE(elsewhere.published_here(keys(k_one, k_two)).value());

  // Same email and address under a new user id. The email's identity still blocks a new one, and
  // the message names both ids because the account may have been made again.
  session::Session again = other("ada@korvella.example", "http://127.0.0.1:8080", "u-2");
  OwnIdentityMemory made_again(again);
  EXPECT_EQ(
      own_refusal(made_again),
      seen + "The service now names ada@korvella.example user u-2, and lines 7 and 8 of " + path +
          " note that identity for it " + noted_as +
          ". Check first whether this account was deleted and made again elsewhere: if not, the service "
          "is hiding the identity people pinned, and those lines must stay. If it was, `korvella auth "
          "logout --purge` (or removing those lines) lets the next login make a new identity");
  // Sent keys follow the user id: what u-1 sent does not count as sent by u-2, even though the
  // email and address are the same.
  EXPECT_FALSE(made_again.published_here(keys(k_one, k_two)).value());
  // Without a user id, the email's identity is refused as the account's own.
  session::Session unnamed = other("ada@korvella.example", "http://localhost:8080", std::nullopt);
  OwnIdentityMemory unknown(unnamed);
  EXPECT_EQ(own_refusal(unknown).substr(0, seen.size() + 14), seen + "Lines 7 and 8 ");
  // Another email under another user id is another account.
  session::Session bob = other("bob@korvella.example", "http://127.0.0.1:8080", "u-3");
  OwnIdentityMemory bobs(bob);
  EXPECT_EQ(own_refusal(bobs), "");
}

// A line an earlier version wrote stands for its email and address; the first
// identity seen there gives the account's lines the user id, in place, each
// beside the line an earlier version reads.
TEST_F(OwnIdentities, ALineWithoutAUserIdTakesItOnceItsIdentityIsSeen) {
  const std::string keys_one = " sealing:" + k_one + " signing:" + k_two;
  // Two identity lines at different spellings of one address, one published line at the address
  // and one under the user id already. The mixture shows that lines are gathered by account,
  // whatever form they have.
  write_file("identity ada@korvella.example http://127.0.0.1:8080" + keys_one +
             "\npublished ada@korvella.example http://127.0.0.1:8080" + keys_one +
             "\nidentity ada@korvella.example http://localhost:8080" + keys_one +
             "\npublished ada@korvella.example user:u-1" + keys_one + "\n");
  session::Session ada = other("ada@korvella.example", "http://127.0.0.1:8080", "u-1");
  OwnIdentityMemory memory(ada);
  // Before the user id is attached, the refusal has to name both identity lines, 1 and 3; removing
  // only one would leave the other to refuse again.
  EXPECT_NE(own_refusal(memory).find("Lines 1 and 3 of " + (dir / k_own_keys_file.name).string() +
                                     " note it for ada@korvella.example at http://127.0.0.1:8080 and "
                                     "http://localhost:8080."),
            std::string::npos)
      << own_refusal(memory);
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  // The two identity lines become one note with a user id line and both addresses after it. The
  // two published lines join in the same way, but with the one address they were noted at.
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"identity ada@korvella.example user:u-1" + keys_one,
                                      "identity ada@korvella.example http://127.0.0.1:8080" + keys_one,
                                      "identity ada@korvella.example http://localhost:8080" + keys_one,
                                      "published ada@korvella.example user:u-1" + keys_one,
                                      "published ada@korvella.example http://127.0.0.1:8080" + keys_one}));
  // Seen and sent again: nothing to write (a rewrite would drop the comment).
  { std::ofstream(dir / k_own_keys_file.name, std::ios::app) << "# added by hand\n"; }
  const std::string before = file_text();
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));
  EXPECT_EQ(file_text(), before);
}

// What earlier versions make of the lines beside the user id's: one rewrites
// its own line (a rotation it saw), another drops them, a login at another
// spelling adds one; each time the pair is put back as one, and dropped as one.
TEST_F(OwnIdentities, TheLinesOfTheEarlierFormAreRewrittenAndDroppedWithTheirUserIdsLine) {
  const auto line = [](std::string_view word, std::string_view account, const std::string& sealing) {
    return fmt::format("{} ada@korvella.example {} sealing:{} signing:{}", word, account, sealing, k_two);
  };
  const std::string here = "http://127.0.0.1:8080";
  // Another account's line goes along through each case and has to come out unchanged, also when
  // Ada's lines are rewritten or dropped around it.
  const std::string bobs = "identity bob@korvella.example user:u-9 sealing:" + k_three + " signing:" + k_two;
  session::Session ada = other("ada@korvella.example", here, "u-1");
  OwnIdentityMemory memory(ada);
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  { std::ofstream(dir / k_own_keys_file.name, std::ios::app) << bobs << "\n"; }
  // Both lines must take the new key together. Were the address line left behind, an earlier
  // version reading it would go on with the old identity.
  ASSERT_TRUE(memory.saw_identity(keys(k_three, k_two)));  // a rotation: both lines take it
  EXPECT_EQ(entries(), (std::vector<std::string>{line("identity", "user:u-1", k_three),
                                                 line("identity", here, k_three), bobs}));
  const auto notes = read_own_key_notes(dir / k_own_keys_file.name, file_text());
  ASSERT_TRUE(notes);
  // Three lines but two notes: the user id line and the address line below it are read as one,
  // which keeps both line numbers and the address.
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[0].lines, (std::vector<std::size_t>{7, 8}));
  EXPECT_EQ((*notes)[0].api_urls, std::vector<std::string>{here});

  // In each case the login sees k_one. The first starts with the two lines in disagreement,
  // k_three under the user id and k_one at the address, and the pair seen now settles both. The
  // second lacks the address line, which is put back beside its user id line, ahead of Bob's. The
  // third gains a line for the new spelling and keeps the old one.
  const struct {
    std::string_view what;
    std::vector<std::string> file;       // as an earlier version left it
    std::string address;                 // where today's login then sees the identity, k_one
    std::vector<std::string> rewritten;  // what it writes
  } cases[] = {
      {"its own line rewritten by an earlier version",
       {line("identity", "user:u-1", k_three), line("identity", here, k_one), bobs},
       here,
       {line("identity", "user:u-1", k_one), line("identity", here, k_one), bobs}},
      {"the lines of the earlier form dropped",
       {line("identity", "user:u-1", k_one), bobs},
       here,
       {line("identity", "user:u-1", k_one), line("identity", here, k_one), bobs}},
      {"another spelling of the address",
       {line("identity", "user:u-1", k_one), line("identity", here, k_one), bobs},
       "http://localhost:8080",
       {line("identity", "user:u-1", k_one), line("identity", here, k_one),
        line("identity", "http://localhost:8080", k_one), bobs}},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const auto& entry : c.file) text += entry + "\n";
    write_file(text);
    // The session is built anew for each case since the address differs, and the file is replaced
    // first so that no case builds on the one before.
    session::Session seen = other("ada@korvella.example", c.address, "u-1");
    OwnIdentityMemory at(seen);
    ASSERT_TRUE(at.saw_identity(keys(k_one, k_two))) << c.what;
    EXPECT_EQ(entries(), c.rewritten) << c.what;
  }
  // Called on what the last case left, three lines for Ada under a user id and two addresses.
  // Forgetting goes by email, so all three go at once.
  ASSERT_TRUE(forget_own_identities(dir, "ada@korvella.example"));
  EXPECT_EQ(entries(), std::vector<std::string>{bobs});
}

// A login that names no user id (the account's published key names it only
// later, or never): the account's lines at this address keep theirs.
TEST_F(OwnIdentities, ASessionThatKnowsNoUserIdKeepsTheOneItsLinesName) {
  const std::string here = "http://127.0.0.1:8080";
  session::Session named = other("ada@korvella.example", here, "u-1");
  OwnIdentityMemory first(named);
  ASSERT_TRUE(first.saw_identity(keys(k_one, k_two)));
  ASSERT_TRUE(first.publishing(keys(k_one, k_two)));
  const std::string before = file_text();
  // Same email and address as the session that noted u-1, only without the id, so the address line
  // is what leads to the note.
  session::Session unnamed = other("ada@korvella.example", here, std::nullopt);
  OwnIdentityMemory memory(unnamed);
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));
  // If the missing id were taken as new information, the user id line would be lost or a second
  // note added; the text stays the same instead.
  EXPECT_EQ(file_text(), before);
  // A pair not sent before does add lines, and they carry u-1, taken from the lines already there,
  // though this session does not know it.
  ASSERT_TRUE(memory.publishing(keys(k_three, k_two)));
  EXPECT_EQ(entries().back(),
            "published ada@korvella.example " + here + " sealing:" + k_three + " signing:" + k_two);
  EXPECT_EQ(entries()[entries().size() - 2],
            "published ada@korvella.example user:u-1 sealing:" + k_three + " signing:" + k_two);
  // Its identity's lines removed (as a refusal says), its published ones still name it.
  write_file("published ada@korvella.example user:u-1 sealing:" + k_one + " signing:" + k_two +
             "\npublished ada@korvella.example " + here + " sealing:" + k_one + " signing:" + k_two + "\n");
  const std::string published = file_text();
  // No identity line is left to name the user id, so it has to come from the published ones. The
  // file was written by hand without a heading, which any rewrite would add, so equal text means
  // nothing was written.
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));
  EXPECT_EQ(file_text(), published);
}

// An account made again at the same address: an earlier version there finds
// only the identity seen last, never two at one address.
TEST_F(OwnIdentities, AnEarlierVersionFindsOneIdentityAnEmailAtEachAddress) {
  const std::string here = "http://127.0.0.1:8080";
  session::Session before = other("ada@korvella.example", here, "u-1");
  OwnIdentityMemory first(before);
  // Leaves two lines: one for u-1 and one for the address.
  ASSERT_TRUE(first.saw_identity(keys(k_one, k_two)));
  session::Session again = other("ada@korvella.example", here, "u-2");
  OwnIdentityMemory second(again);
  // The address line passes to u-2 with k_three, while u-1 keeps its user id line alone. Had both
  // kept an address line, the reader would find two identity lines for one email at one address
  // and reject the file.
  ASSERT_TRUE(second.saw_identity(keys(k_three, k_two)));
  EXPECT_EQ(entries(),
            (std::vector<std::string>{
                "identity ada@korvella.example user:u-1 sealing:" + k_one + " signing:" + k_two,
                "identity ada@korvella.example user:u-2 sealing:" + k_three + " signing:" + k_two,
                "identity ada@korvella.example " + here + " sealing:" + k_three + " signing:" + k_two}));
}

// A user id noted for another email is that account's, whatever the service
// says: refused before anything is noted or sent, naming the lines of both,
// until the lines of the other email go.
TEST_F(OwnIdentities, AUserIdNotedForAnotherEmailIsRefusedWhateverIsAsked) {
  const std::string here = "http://127.0.0.1:8080";
  session::Session bob = other("bob@korvella.example", here, "u-9");
  OwnIdentityMemory bobs(bob);
  ASSERT_TRUE(bobs.saw_identity(keys(k_three, k_two)));
  session::Session ada = other("ada@korvella.example", here, "u-1");
  OwnIdentityMemory adas(ada);
  ASSERT_TRUE(adas.saw_identity(keys(k_one, k_two)));
  const std::string before = file_text();
  const std::string path = (dir / k_own_keys_file.name).string();
  const std::string refusal =
      "the service names ada@korvella.example user u-9, which lines 7 and 8 of " + path +
      " note for bob@korvella.example; lines 9 and 10 note the identity of ada@korvella.example as user u-1 "
      "(and at " +
      here +
      " as earlier versions read it). One user id is one account, so nothing was changed. If both emails are "
      "one account, `korvella --email bob@korvella.example auth logout --purge` drops only the lines of "
      "bob@korvella.example, and the next login of ada@korvella.example goes on; if not, the service answers "
      "ada@korvella.example as another account, and every line must stay";

  // Named by the login, or by the account's published key once the login named none.
  session::Session named = other("ada@korvella.example", here, "u-9");
  // The id clashes from the start here, as the login itself names u-9.
  OwnIdentityMemory by_login(named);
  session::Session unnamed = other("ada@korvella.example", here, std::nullopt);
  OwnIdentityMemory by_key(unnamed);
  // Still allowed, because no user id is known yet and the keys are the ones noted for Ada. The
  // clash arises only when named_user brings in u-9 afterwards.
  ASSERT_TRUE(by_key.saw_identity(keys(k_one, k_two)));
  by_key.named_user("u-9");
  // Both routes to the id have to end in the same words for every request: making an identity,
  // noting one seen and noting one sent.
  for (OwnIdentityMemory* memory : {&by_login, &by_key}) {
    EXPECT_EQ(own_refusal(*memory), refusal);
    for (const auto& noted :
         {memory->saw_identity(keys(k_one, k_two)), memory->publishing(keys(k_one, k_two))}) {
      ASSERT_FALSE(noted);
      EXPECT_EQ(noted.error().display(), refusal);
    }
  }
  // Covers the calls made before the loop too, so neither the permitted sighting nor the refused
  // ones wrote anything.
  EXPECT_EQ(file_text(), before);
  // Ada's account deleted or purged keeps Bob's lines; the way out drops only his.
  ASSERT_TRUE(forget_own_identities(named));
  EXPECT_EQ(entries().size(), 2u);
  write_file(before);
  // Drops only Bob's lines, and the clash with them. Ada's own identity under u-1 is still noted,
  // so the refusal changes to the usual one about an identity no longer served, and seeing that
  // identity is accepted again.
  ASSERT_TRUE(forget_own_identities(dir, "Bob@Korvella.example"));
  EXPECT_EQ(own_refusal(by_login).substr(0, 50), "the service no longer serves this account's sharin");
  ASSERT_TRUE(by_login.saw_identity(keys(k_one, k_two)));
}

// One identity noted for the email at another address: another service's
// account perhaps, which needs a folder of its own; refused all the same.
TEST_F(OwnIdentities, AnIdentityNotedAtAnotherAddressNamesAFolderOfItsOwn) {
  const std::string there = "http://127.0.0.1:8080";
  const std::string here = "http://127.0.0.1:9090";
  const std::string keys_one = " sealing:" + k_one + " signing:" + k_two;
  const std::string path = (dir / k_own_keys_file.name).string();
  const std::string seen = "the service no longer serves this account's sharing identity (" +
                           own_fingerprint_of(k_one) + "), which this machine saw; nothing was changed. ";
  // Follows the ordinary refusal and begins with its full stop, so it can be searched for as a
  // whole in the cases that do not spell out their text.
  const std::string folder_of_its_own =
      ". That identity was noted at " + there + ", and this command reaches " + here +
      ": if that is another service, its account for ada@korvella.example needs a configuration folder of "
      "its "
      "own here (KORVELLA_CONFIG_DIR), as one folder holds one sharing identity per email, and `korvella "
      "auth "
      "logout --purge` in this one would forget that service's identity too";
  const struct {
    std::string_view what;
    std::string file;
    std::optional<std::string> user_id;  // the login's here
    std::string refusal;                 // empty: only whether it names a folder of its own is checked
    bool elsewhere = true;               // whether it is refused as noted at another address
  } cases[] = {
      {"noted under its user id",
       "identity ada@korvella.example user:u-1" + keys_one + "\nidentity ada@korvella.example " + there +
           keys_one,
       "u-2",
       seen + "The service now names ada@korvella.example user u-2, and lines 1 and 2 of " + path +
           " note that identity for it as user u-1 (and at " + there +
           " as earlier versions read it). Check first whether this account was deleted and made again "
           "elsewhere: if not, the service is hiding the identity people pinned, and those lines must stay. "
           "If "
           "it was, `korvella auth logout --purge` (or removing those lines) lets the next login make a new "
           "identity" +
           folder_of_its_own},
      {"an earlier version's line", "identity ada@korvella.example " + there + keys_one, "u-2",
       seen + "Line 1 of " + path + " notes it for ada@korvella.example at " + there +
           ". Check first whether this account was deleted and made again, or its keys reset: if not, the "
           "service is hiding the identity people pinned, and the line must stay. Once that line is removed "
           "(or after `korvella auth logout --purge`), the next login makes a new identity" +
           folder_of_its_own},
      {"an earlier version's line, no user id named", "identity ada@korvella.example " + there + keys_one,
       std::nullopt, ""},
      // The account made again at the address in use: no other service in sight.
      {"noted here under another user id",
       "identity ada@korvella.example user:u-1" + keys_one + "\nidentity ada@korvella.example " + here +
           keys_one,
       "u-2", "", false},
  };
  for (const auto& c : cases) {
    write_file(c.file + "\n");
    session::Session at = other("ada@korvella.example", here, c.user_id);
    OwnIdentityMemory memory(at);
    const std::string refused = own_refusal(memory);
    // Every case is refused, including the one at the address in use; what varies is the advice
    // given, not the outcome.
    ASSERT_FALSE(refused.empty()) << c.what;
    if (c.refusal.empty()) {
      // For cases without a full text, the advice must be present when the identity was noted at
      // another address and absent when it was noted at this one.
      const bool names_a_folder = refused.find(folder_of_its_own) != std::string::npos;
      EXPECT_EQ(names_a_folder, c.elsewhere) << c.what << ": " << refused;
    } else {
      EXPECT_EQ(refused, c.refusal) << c.what;
    }
    // Read after the refusal was asked for, and has to agree with the text: true exactly where the
    // message speaks of a folder of its own.
    EXPECT_EQ(memory.refused_elsewhere(), c.elsewhere) << c.what;
  }
}

TEST_F(OwnIdentities, ForgettingDropsEveryLineOfTheEmailAndNothingElse) {
  const std::string keys_one = " sealing:" + k_one + " signing:" + k_two;
  const std::string bobs = "identity bob@korvella.example user:u-9" + keys_one;
  const std::string carols = "identity carol@korvella.example user:u-2" + keys_one;
  // Ada has one line under a user id and one under an address, of different kinds, and no two
  // accounts here share an email. The keys are the same throughout, so a removal that went by key
  // would empty the file.
  write_file("identity ada@korvella.example user:u-1" + keys_one + "\npublished ada@korvella.example " +
             "http://x" + keys_one + "\n" + carols + "\n" + bobs + "\n");
  ASSERT_TRUE(forget_own_identities(dir, " Ada@Korvella.example"));
  EXPECT_EQ(entries(), (std::vector<std::string>{carols, bobs}));
  // An email with no lines is not an error and changes nothing, so forgetting may be repeated.
  ASSERT_TRUE(forget_own_identities(dir, "nobody@korvella.example"));
  EXPECT_EQ(entries(), (std::vector<std::string>{carols, bobs}));
  ASSERT_TRUE(forget_own_identities(dir, "bob@korvella.example"));
  ASSERT_TRUE(forget_own_identities(dir, "carol@korvella.example"));
  // Once the last entry is gone the file goes too, instead of staying behind with only its
  // heading.
  EXPECT_FALSE(fs::exists(dir / k_own_keys_file.name));
  // Nothing to forget makes no folder.
  ASSERT_TRUE(forget_own_identities(home.path() / "none", "bob@korvella.example"));
  EXPECT_FALSE(fs::exists(home.path() / "none"));
}

TEST_F(OwnIdentities, WithoutAFolderNothingIsKeptOrSeen) {
  // Undoes what SetUp did. Without a folder the notes succeed but keep nothing, so the same memory
  // does not even recall within its lifetime what it was just told.
  session.state_dir.reset();
  OwnIdentityMemory memory(session);
  ASSERT_TRUE(memory.saw_identity(keys(k_one, k_two)));
  ASSERT_TRUE(memory.publishing(keys(k_one, k_two)));
  EXPECT_EQ(own_refusal(memory), "");
  EXPECT_FALSE(memory.published_here(keys(k_one, k_two)).value());
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(OwnIdentities, ADamagedFileStopsWithoutBeingWrittenOver) {
  // Two fields instead of five, so the file does not read.
  write_file("identity me@example.com\n");
  OwnIdentityMemory memory(session);
  // A file that does not read must not count as one without an identity, or a new identity could
  // be made over one already noted. own_refusal is not used here, as it expects another kind of
  // error.
  EXPECT_FALSE(memory.may_make_identity());
  EXPECT_FALSE(memory.saw_identity(keys(k_one, k_two)));
  EXPECT_FALSE(forget_own_identities(dir, "me@example.com"));
  // Equal text shows that neither the failed sighting nor the failed forgetting replaced the file,
  // so the user can still mend the line by hand.
  EXPECT_EQ(file_text(), "identity me@example.com\n");
}

}  // namespace
}  // namespace korvella::core::trust
