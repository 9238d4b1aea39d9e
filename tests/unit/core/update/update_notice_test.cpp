/*
 * Checks the three decisions behind the update notice: whether the user has turned it off, whether
 * enough time has passed since the recorded check, and whether a manifest justifies a message. The
 * current time, versions and target are all passed in, so the results do not depend on the clock
 * or the machine.
 */
#include "core/update/update_notice.hpp"

#include <gtest/gtest.h>

namespace korvella::core::update {
namespace {

TEST(NotifierDisabled, OnlyTheFourWordsTurnItOff) {
  for (const char* off : {"1", "TRUE", "  yes\t", "On", "true"}) EXPECT_TRUE(notifier_disabled(off)) << off;
  // The whole value must match after trimming, so "yes please" and "1 1" leave the notifier on, as
  // does the short form y.
  for (const char* on : {"0", "false", "no", "y", "", "  ", "1 1", "yes please"})
    EXPECT_FALSE(notifier_disabled(on)) << on;
  EXPECT_FALSE(notifier_disabled(std::nullopt));
}

TEST(UpdateCheckDue, OnceTheIntervalHasPassedOrWhenNothingIsRecorded) {
  constexpr std::uint64_t now = 1'800'000'000;
  // The interval is 86400 seconds: an age of 86399 is not due, 86400 is. One leading plus sign is
  // read as part of the number, two are not, and text that is no number counts as nothing
  // recorded.
  const struct {
    std::optional<std::string> recorded;
    bool due;
  } cases[] = {
      {std::to_string(now - 86399), false},
      {std::to_string(now - 86400), true},
      {std::to_string(now), false},
      {" \n" + std::to_string(now - 10) + "\n", false},
      {"+" + std::to_string(now - 10), false},
      {"++" + std::to_string(now - 10), true},
      {"-5", true},
      {std::to_string(now + 5000), false},  // the future counts as now
      {"yesterday", true},
      {"", true},
      {"99999999999999999999999", true},  // beyond 64 bits: not a number
      {std::nullopt, true},
  };
  for (const auto& c : cases) {
    // The view points into c.recorded, which outlives the call; no copy is made.
    const auto recorded = c.recorded ? std::optional<std::string_view>(*c.recorded) : std::nullopt;
    EXPECT_EQ(update_check_due(recorded, now), c.due) << c.recorded.value_or("(none)");
  }
  // A future time waits until the clock has passed it by the interval.
  EXPECT_FALSE(update_check_due(std::to_string(now + 5000), now + 5000 + 86399));
  // The age counts from the recorded time, not from now: 5000 + 86400 seconds after now it is
  // exactly 86400, and one second earlier it was still too short.
  EXPECT_TRUE(update_check_due(std::to_string(now + 5000), now + 5000 + 86400));
}

TEST(FormatUpdateNotice, OnlyANewerVersionWithThisTargetsArtifact) {
  const std::string target = "x86_64-unknown-linux-gnu";
  auto manifest = [&](std::string version, std::string artifact_target) {
    return ReleaseManifest{std::move(version), {{std::move(artifact_target), "k.tar.gz", "00"}}};
  };
  EXPECT_EQ(format_update_notice(manifest("0.1.70", target), "0.1.68", target),
            "Korvella 0.1.70 is available; run `korvella self-update`.");
  EXPECT_EQ(format_update_notice(manifest("v0.2.0-beta", target), "0.1.68", target),
            "Korvella v0.2.0-beta is available; run `korvella self-update`.");  // the version as given
  // 0.1.9 is older because 9 < 68 as numbers, although it would sort later as text.
  for (const char* same_or_older : {"0.1.68", "0.1.68-rc1", "0.1.9"})
    EXPECT_EQ(format_update_notice(manifest(same_or_older, target), "0.1.68", target), std::nullopt)
        << same_or_older;
  // The version is newer, but the only artifact is for another target, so there would be nothing
  // to install.
  EXPECT_EQ(format_update_notice(manifest("0.1.70", "aarch64-unknown-linux-gnu"), "0.1.68", target),
            std::nullopt);
}

}  // namespace
}  // namespace korvella::core::update
