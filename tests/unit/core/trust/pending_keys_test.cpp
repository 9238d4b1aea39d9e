/*
 * Checks the text form of pending share keys: what write_pending_keys makes has to read back as
 * equal values, and text that breaks a rule has to come back as a Config error naming the file.
 * The tests hand the text over directly and create no file; the path is passed along so that
 * errors can name it.
 */
#include "core/trust/pending_keys.hpp"

#include <gtest/gtest.h>

#include "crypto/key_fingerprint.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::trust {
namespace {

const std::filesystem::path k_notes = "/cfg/pending-share-keys.json";

TEST(PendingKeys, NotesReadBackAsWrittenAndTheFileGoesWithTheLast) {
  const std::string fingerprint = crypto::resource_key_fingerprint(testing::key_of(0xA0));
  const std::vector<PendingKey> keys = {{"task", "t1", 0, fingerprint}, {"project", "p1", 3, fingerprint}};
  const auto text = write_pending_keys(keys);
  ASSERT_TRUE(text);
  EXPECT_EQ(read_pending_keys(k_notes, text).value(), keys);
  // The empty case has to agree on both sides: no keys give no text rather than an empty list, and
  // no text reads back as no keys.
  EXPECT_EQ(write_pending_keys({}), std::nullopt);
  EXPECT_TRUE(read_pending_keys(k_notes, std::nullopt).value().empty());
}

TEST(PendingKeys, ANoteThatDoesNotReadStopsTheCommandNamingTheFile) {
  const std::string fingerprint = crypto::resource_key_fingerprint(testing::key_of(0xA0));
  const auto note = [&](std::string_view kind, std::string_view id, std::string_view epoch,
                        std::string_view fp) {
    // Doubled braces are fmt's escape for a literal brace. The epoch has no quotes around it, so
    // it lands in the JSON as a number.
    return fmt::format(
        R"({{"pendingShareKeys": [{{"resourceKind": "{}", "resourceId": "{}", "keyEpoch": {}, "fingerprint": "{}"}}]}})",
        kind, id, epoch, fp);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {note("org", "t1", "0", fingerprint), "note 1: the resource kind is task or project"},
      {note("task", "t 1", "0", fingerprint), "note 1: the resource is not an id"},
      {note("task", "t1", "0", "aa:bb"), "note 1: the fingerprint is not one"},
      {note("task", "t1", "256", fingerprint), ""},
      {"[]", ""},
  };
  for (const auto& [text, why] : cases) {
    const auto read = read_pending_keys(k_notes, text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), CliError::Kind::Config);
    const std::string said = read.error().display();
    EXPECT_TRUE(said.starts_with(fmt::format("configuration error: {} does not read (", k_notes.string())))
        << said;
    // An empty reason leaves only the error's kind and opening words checked.
    if (!why.empty()) {
      EXPECT_NE(said.find("(" + why + ")"), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace korvella::core::trust
