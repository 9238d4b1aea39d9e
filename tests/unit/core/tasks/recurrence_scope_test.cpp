/*
 * Checks that a recurrence scope given in any letter case comes out in its one canonical spelling,
 * that a missing scope means ThisOccurrence, and that other text is refused as a configuration
 * error.
 */
#include "core/tasks/recurrence_scope.hpp"

#include <gtest/gtest.h>

namespace korvella::core::tasks {
namespace {

TEST(RecurrenceScope, KnownScopesComeOutCanonicalAndOthersAreRefused) {
  // An empty string is not the same as no scope, and near matches with a space, a suffix or a
  // trailing newline are refused rather than trimmed.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "ThisOccurrence"},
      {"thisoccurrence", "ThisOccurrence"},
      {"THISANDFOLLOWING", "ThisAndFollowing"},
      {"EntireSeries", "EntireSeries"},
      {"entireseries", "EntireSeries"},
      {"", "refused"},
      {"Entire Series", "refused"},
      {"EntireSeries&x=1", "refused"},
      {"ThisOccurrence\n", "refused"},
  };
  for (const auto& [given, expected] : cases) {
    const auto scope = canonical_recurrence_scope(given);
    EXPECT_EQ(scope ? *scope : "refused", expected) << given.value_or("(none)");
    // Only cases with a text are expected to be refused, so given can be dereferenced for the
    // message.
    if (!scope) {
      EXPECT_EQ(scope.error().kind(), CliError::Kind::Config);
      EXPECT_EQ(scope.error().message(), "unknown recurrence scope \"" + *given +
                                             "\": use ThisOccurrence, ThisAndFollowing or EntireSeries");
    }
  }
}

}  // namespace
}  // namespace korvella::core::tasks
