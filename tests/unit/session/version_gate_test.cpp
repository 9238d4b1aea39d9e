/*
 * Checks how release versions are parsed, what a client is told when it is older than the current
 * or the minimum version, and when the next version check is due. Parsing, comparing and the due
 * time are tested on plain values; the time of the last check goes through the in-memory store,
 * where it is kept as decimal text. Text that cannot be read leads to an empty result in the
 * parsers and to no finding in the comparison.
 */
#include "session/version_gate.hpp"

#include <gtest/gtest.h>

#include "session/recording_store.hpp"
#include "session/release_version.hpp"

namespace korvella::session {
namespace {

TEST(ParseReleaseVersion, ReadsThreeNumbersAfterDroppingDecorations) {
  // Outer blanks, leading small v's and everything from the first - or + are dropped, and exactly
  // three unsigned numbers must remain: "  v0.1.70-beta+7 " becomes 0.1.70, while "+1.2.3" becomes
  // empty and fails. The largest 64-bit number is accepted, and one more is refused instead of
  // wrapping round.
  const struct {
    const char* text;
    std::optional<ReleaseVersion> expected;
  } cases[] = {
      {"0.1.68", ReleaseVersion{0, 1, 68}},
      {"  v0.1.70-beta+7 ", ReleaseVersion{0, 1, 70}},
      {"vv1.2.3", ReleaseVersion{1, 2, 3}},
      {"1.2.3+build-5", ReleaseVersion{1, 2, 3}},
      {"18446744073709551615.0.0", ReleaseVersion{18446744073709551615ULL, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"V1.2.3", std::nullopt},
      {"0.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.x", std::nullopt},
      {"1.2. 3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_release_version(c.text), c.expected) << c.text;
}

TEST(CompareClientVersion, RefusesWarnsOrPasses) {
  using Kind = VersionFinding::Kind;
  // A client below the minimum is refused, but one whose commit is "unknown" or ends in "-dirty"
  // counts as a dev build and is only warned. The text quotes the minimum as given,
  // "v0.1.70-beta+7", although 0.1.70 is what gets compared.
  const struct {
    const char* version;
    const char* commit;
    const char* current;
    const char* minimum;
    Kind kind;
    const char* text;
  } cases[] = {
      {"0.1.68", "0123456789ab", "0.1.68", "0.1.68", Kind::nothing, ""},
      {"0.1.68", "0123456789ab", "0.1.68", "v0.1.70-beta+7", Kind::refusal,
       "Korvella client 0.1.68 is below the required v0.1.70-beta+7; run `korvella self-update` and restart "
       "Claude Desktop."},
      {"0.1.68", "unknown", "0.1.68", "0.1.70", Kind::warning,
       "Korvella dev client 0.1.68 is below the required 0.1.70; run `korvella self-update` before relying "
       "on this binary."},
      {"0.1.68", "0123456789ab-dirty", "0.1.70", "0.1.69", Kind::warning,
       "Korvella dev client 0.1.68 is below the required 0.1.69; run `korvella self-update` before relying "
       "on this binary."},
      {"0.1.68", "0123456789ab", "0.2.0", "0.0.0", Kind::warning,
       "Korvella client 0.1.68 is older than the current 0.2.0; run `korvella self-update` when convenient."},
      {"0.1.68", "unknown", "0.2.0", "0.0.0", Kind::warning,
       "Korvella client 0.1.68 is older than the current 0.2.0; run `korvella self-update` when convenient."},
      {"0.1.68", "0123456789ab", "0.2", "9.9.9", Kind::nothing, ""},
      {"0.1.68", "0123456789ab", "1.2.3.4", "0.0.0", Kind::nothing, ""},
      {"0.1.68", "0123456789ab", "0.0.0", "0.0.0", Kind::nothing, ""},
  };
  // Being below the minimum outranks being below the current version: with 0.1.70 current and
  // 0.1.69 required, the text names 0.1.69. A current version that does not parse gives no
  // finding, even with a minimum of 9.9.9.
  for (const auto& c : cases) {
    const VersionFinding finding = compare_client_version(c.version, c.commit, c.current, c.minimum);
    EXPECT_EQ(finding.kind, c.kind) << c.current << " " << c.minimum;
    EXPECT_EQ(finding.text, c.text);
  }
}

TEST(VersionCheckDue, SixHoursBoundaryAndFutureTimes) {
  EXPECT_TRUE(version_check_due(100'000, std::nullopt));
  // The interval is 21600 seconds, six hours, and its end is included: a check at 78'400 is due
  // again at 100'000, one made a second later is not.
  EXPECT_TRUE(version_check_due(100'000, 100'000 - 21600));
  EXPECT_FALSE(version_check_due(100'000, 100'000 - 21599));
  EXPECT_FALSE(version_check_due(100'000, 100'000));
  // A stored time ahead of the clock skips until the clock passes it by the interval.
  EXPECT_FALSE(version_check_due(100'000, 150'000));
  EXPECT_FALSE(version_check_due(150'000 + 21599, 150'000));
  EXPECT_TRUE(version_check_due(150'000 + 21600, 150'000));
  // A stored 0 is a real time, unlike a missing one: no seconds have passed, so no check is due.
  EXPECT_FALSE(version_check_due(0, 0));
}

TEST(VersionCheckTime, StoredTextMustBeAPlainUnsignedCount) {
  // A leading plus is accepted; a minus, blanks on either side and a number beyond 64 bits are
  // not.
  const struct {
    const char* text;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"1700000000", 1700000000}, {"+42", 42},
      {"abc", std::nullopt},      {"-5", std::nullopt},
      {"", std::nullopt},         {" 42", std::nullopt},
      {"42 ", std::nullopt},      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    testing::RecordingStore store;
    store.put(k_version_check_service, k_version_check_user, c.text);
    EXPECT_EQ(last_version_check_time(store), c.expected) << '"' << c.text << '"';
  }
  // A missing entry gives the same answer as unreadable text, and version_check_due takes that
  // answer as due.
  testing::RecordingStore empty;
  EXPECT_EQ(last_version_check_time(empty), std::nullopt);
}

TEST(VersionCheckTime, RecordWritesDecimalDigitsReadBackUnchanged) {
  testing::RecordingStore store;
  record_version_check_time(store, 1'765'000'123);
  EXPECT_EQ(store.text(k_version_check_service, k_version_check_user), "1765000123");
  EXPECT_EQ(last_version_check_time(store), 1'765'000'123u);
}

}  // namespace
}  // namespace korvella::session
