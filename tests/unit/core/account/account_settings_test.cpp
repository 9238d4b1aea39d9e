/*
 * Checks the rules for the display name and inbound share policy settings. Both functions return
 * either a cleaned value or a refusal message, and the tables pin the exact text of each. Every
 * row asserts which side it got before reading it.
 */
#include "core/account/account_settings.hpp"

#include <gtest/gtest.h>

namespace korvella::core::account {
namespace {

constexpr std::string_view k_not_both = "pass either display_name OR clear=true, not both";
constexpr std::string_view k_needs_name =
    "set_account_display_name needs a non-empty display_name, or clear=true to unset it";

struct NameCase {
  std::optional<std::string_view> display_name;
  bool clear;
  // Nothing in an accepted row means the name is to be cleared. The branch a row takes is decided
  // by `refusal` being empty, not by this field.
  std::optional<std::string> chosen;  // when accepted
  std::string_view refusal;           // when refused
};

TEST(ChosenDisplayNameTest, TrimsSetsClearsAndRefuses) {
  // A blank name counts as no name: ` \n ` with clear=true is accepted as a clear, but without it
  // is refused. Only a name with real text conflicts with clear=true.
  const NameCase cases[] = {
      {"  Ann\t", false, "Ann", ""},
      // No-break and ideographic spaces are white space too; inner spaces stay.
      {"\xC2\xA0" "Ann Lee\xE3\x80\x80", false, "Ann Lee", ""},
      {std::nullopt, true, std::nullopt, ""},
      {" \n ", true, std::nullopt, ""},
      {"Ann", true, std::nullopt, k_not_both},
      {std::nullopt, false, std::nullopt, k_needs_name},
      {"   ", false, std::nullopt, k_needs_name},
      {"", false, std::nullopt, k_needs_name},
  };
  for (const NameCase& c : cases) {
    const auto chosen = chosen_display_name(c.display_name, c.clear);
    const std::string label = std::string(c.display_name.value_or("<none>")) + (c.clear ? " +clear" : "");
    if (c.refusal.empty()) {
      // The streamed message is evaluated only when the assertion fails, which is when `error()`
      // may be read.
      ASSERT_TRUE(chosen.has_value()) << label << ": " << chosen.error();
      EXPECT_EQ(*chosen, c.chosen) << label;
    } else {
      ASSERT_FALSE(chosen.has_value()) << label;
      EXPECT_EQ(chosen.error(), c.refusal) << label;
    }
  }
}

// Case, outer blanks and a single blank or underscore between the words make no difference; a dash
// or a doubled blank does.
TEST(InboundSharePolicyNamedTest, MapsTheSpellingsAndEchoesTheRest) {
  const std::pair<std::string_view, std::string_view> accepted[] = {
      {"Anyone", "Anyone"},
      {"ANYONE", "Anyone"},
      {" anyone\n", "Anyone"},
      {"KnownContactsOnly", "KnownContactsOnly"},
      {"KNOWN_CONTACTS_ONLY", "KnownContactsOnly"},
      {"  Known Contacts Only  ", "KnownContactsOnly"},
  };
  for (const auto& [text, wire] : accepted) {
    const auto policy = inbound_share_policy_named(text);
    ASSERT_TRUE(policy.has_value()) << text;
    EXPECT_EQ(*policy, wire) << text;
  }
  // The refusal echoes the trimmed, lower-cased input, not the raw one: ` Nobody ` comes back as
  // `nobody`, and blanks alone leave nothing between the backticks.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"known-contacts-only", "known-contacts-only"},
      {"Known-Contacts", "known-contacts"},
      {" Nobody ", "nobody"},
      {"known  contacts only", "known  contacts only"},
      // Only A to Z fold: an accented capital is echoed as it came.
      {"\xC3\x89VERYONE", "\xC3\x89veryone"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [text, echoed] : refused) {
    const auto policy = inbound_share_policy_named(text);
    ASSERT_FALSE(policy.has_value()) << text;
    EXPECT_EQ(policy.error(),
              "unknown inbound share policy `" + std::string(echoed) + "` (use Anyone | KnownContactsOnly)")
        << text;
  }
}

}  // namespace
}  // namespace korvella::core::account
