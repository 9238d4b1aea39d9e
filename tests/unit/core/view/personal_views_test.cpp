/*
 * Seals small JSON contents for habits, categories, labels and agents, passes the records to their
 * views and compares the result. A sealed text opens when its key and its associated data, made of
 * record kind and id, fit the record. Content that fails to open gives null and is listed under
 * "__undecryptable", while content in a scheme the client does not know is listed under
 * "__needs_newer_client". Content that is absent gets neither marker.
 */
#include "core/view/personal_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using nlohmann::json;

// Gives null when the marker is missing, so a comparison with an expected array fails cleanly.
// Reading a missing key of a const json with [] would be undefined.
json markers(const json& view, const char* marker) { return view.contains(marker) ? view[marker] : json(); }

// A habit without sealed content, category or check-ins; each test adds the parts it needs.
records::Habit habit() {
  records::Habit h;
  h.id = "h1";
  h.cadence = "daily";
  h.goal_type = "Count";
  h.schedule_type = "EveryDay";
  h.is_active = true;
  h.current_streak_days = 4;
  h.completed_this_week = 3;
  h.checklist_item_count = 3;
  h.check_in_count = 5;
  return h;
}

// The optional lets a test pass nullopt for a category that exists but has no content.
records::HabitCategory category(std::optional<std::string> sealed) {
  records::HabitCategory c;
  c.id = "c1";
  c.color_token = "green";
  c.sort_order = 1;
  c.encrypted_content = std::move(sealed);
  return c;
}

TEST(HabitView, OpenedHabitWithCategory) {
  auto h = habit();
  h.encrypted_content =
      seal(R"({"name":"Run","description":"5k","unit":"km"})", account_key(), aad("habit", "h1"));
  h.habit_category =
      category(seal(R"({"name":"Health","iconKey":"heart"})", account_key(), aad("habitcategory", "c1")));
  // The record claims a count of 5 but carries two check-ins, and the view reports 2: the loaded
  // entries win over the stored count.
  h.check_ins.resize(2);
  const json expected = {
      {"cadence", "daily"},         {"category", "Health"},
      {"checkInCount", 2},          {"checklistItemCount", 3},
      {"completedThisWeek", 3},     {"currentStreakDays", 4},
      {"decryptable", true},        {"description", "5k"},
      {"goalType", "Count"},        {"id", "h1"},
      {"isActive", true},           {"name", "Run"},
      {"scheduleType", "EveryDay"}, {"unit", "km"},
  };
  EXPECT_EQ(habit_view(h, account_key()), expected);
}

TEST(HabitView, ContentAndCategoryStates) {
  // No content means not decryptable and a null name, but no marker, since nothing failed to open.
  const auto absent = habit_view(habit(), account_key());
  EXPECT_EQ(absent["decryptable"], false);
  EXPECT_TRUE(absent["name"].is_null());
  EXPECT_TRUE(absent["category"].is_null());
  EXPECT_FALSE(absent.contains("__undecryptable"));

  auto h = habit();
  h.encrypted_content = seal(named("Run"), account_key(), aad("habit", "h1"));
  // The category is sealed under another key while the habit opens. "decryptable" speaks of the
  // habit's own content, so it stays true and the failure shows only in the marker.
  h.habit_category = category(seal(named("Health"), other_key(), aad("habitcategory", "c1")));
  const auto bad_category = habit_view(h, account_key());
  EXPECT_EQ(bad_category["decryptable"], true);
  EXPECT_EQ(markers(bad_category, "__undecryptable"), json({"category"}));

  h.encrypted_content = seal(named("Run"), other_key(), aad("habit", "h1"));
  // JSON arrays compare in order, so this also fixes that "name" comes before "category".
  EXPECT_EQ(markers(habit_view(h, account_key()), "__undecryptable"), json({"name", "category"}));

  h.encrypted_content = seal(named("Run"), account_key(), aad("habit", "h1"));
  h.habit_category =
      category(with_scheme(seal(named("Health"), account_key(), aad("habitcategory", "c1")), 4));
  const auto newer_category = habit_view(h, account_key());
  EXPECT_TRUE(newer_category["category"].is_null());
  EXPECT_EQ(markers(newer_category, "__needs_newer_client"), json({"category"}));
  EXPECT_FALSE(newer_category.contains("__undecryptable"));

  h.encrypted_content = with_scheme(seal(named("Run"), account_key(), aad("habit", "h1")), 4);
  // A category without content gives a null name and adds nothing to the marker, which lists the
  // habit's name alone.
  h.habit_category = category(std::nullopt);
  const auto newer = habit_view(h, account_key());
  EXPECT_EQ(markers(newer, "__needs_newer_client"), json({"name"}));
  EXPECT_FALSE(newer.contains("__undecryptable"));
  EXPECT_TRUE(newer["category"].is_null());
}

TEST(HabitCategoryView, States) {
  // The opened content yields the icon "shapes" here, whereas the locked category below yields
  // null, so a default icon never hides a failure.
  const json expected = {{"colorToken", "green"}, {"iconKey", "shapes"}, {"id", "c1"},
                         {"isArchived", false},   {"name", "Health"},    {"sortOrder", 1}};
  EXPECT_EQ(habit_category_view(category(seal(named("Health"), account_key(), aad("habitcategory", "c1"))),
                                account_key()),
            expected);
  const auto locked =
      habit_category_view(category(seal(named("x"), other_key(), aad("habitcategory", "c1"))), account_key());
  EXPECT_TRUE(locked["name"].is_null());
  EXPECT_TRUE(locked["iconKey"].is_null());
  // The icon is null as well, but the marker lists just the name.
  EXPECT_EQ(markers(locked, "__undecryptable"), json({"name"}));
  const auto newer = habit_category_view(
      category(with_scheme(seal(named("x"), account_key(), aad("habitcategory", "c1")), 4)), account_key());
  EXPECT_EQ(markers(newer, "__needs_newer_client"), json({"name"}));
}

TEST(LabelView, States) {
  records::Label label;
  label.id = "l1";
  label.task_count = 6;
  label.encrypted_content = seal(named("urgent"), account_key(), aad("label", "l1"));
  const json expected = {{"color", nullptr}, {"id", "l1"}, {"name", "urgent"}, {"taskCount", 6}};
  EXPECT_EQ(label_view(label, account_key()), expected);
  // The key is right, but the text was sealed for label "l2" and the record is "l1". The mismatch
  // in associated data keeps it from opening, so a sealed name cannot be moved between labels.
  label.encrypted_content = seal(named("urgent"), account_key(), aad("label", "l2"));
  EXPECT_EQ(markers(label_view(label, account_key()), "__undecryptable"), json({"name"}));
  label.encrypted_content = with_scheme(seal(named("u"), account_key(), aad("label", "l1")), 4);
  EXPECT_EQ(markers(label_view(label, account_key()), "__needs_newer_client"), json({"name"}));
}

TEST(AgentView, States) {
  records::Agent agent;
  agent.id = "a1";
  agent.x25519_public_key = "xpub";
  agent.created_at = "2024-01-01T00:00:00Z";
  // An agent without content is called "Untitled" and has no marker. Unset optional members stay
  // in the object as null.
  const json untitled = {{"createdAt", "2024-01-01T00:00:00Z"},
                         {"ed25519PublicKey", nullptr},
                         {"id", "a1"},
                         {"name", "Untitled"},
                         {"revokedAt", nullptr},
                         {"x25519PublicKey", "xpub"}};
  EXPECT_EQ(agent_view(agent, account_key()), untitled);

  agent.revoked_at = "2024-02-01T00:00:00Z";
  agent.ed25519_public_key = "edpub";
  agent.encrypted_content = seal(named("Bot"), account_key(), aad("agent", "a1"));
  const auto named_agent = agent_view(agent, account_key());
  EXPECT_EQ(named_agent["name"], "Bot");
  EXPECT_EQ(named_agent["revokedAt"], "2024-02-01T00:00:00Z");
  EXPECT_EQ(named_agent["ed25519PublicKey"], "edpub");

  // The same sealed text now claims scheme 4. The name becomes null, not "Untitled", so a reader
  // can tell a name that was not opened from one that was never set.
  agent.encrypted_content = with_scheme(*agent.encrypted_content, 4);
  const auto newer = agent_view(agent, account_key());
  EXPECT_TRUE(newer["name"].is_null());
  EXPECT_EQ(markers(newer, "__needs_newer_client"), json({"name"}));

  // Text that is not a sealed content at all is marked like one that fails to open; the view does
  // not throw.
  agent.encrypted_content = "@@";
  EXPECT_EQ(markers(agent_view(agent, account_key()), "__undecryptable"), json({"name"}));
}

TEST(AgentTokenRows, KeepOrderAndMembers) {
  EXPECT_EQ(id_created_at_rows(std::span<const records::AgentTokenSummary>{}), json::array());
  // The newer token comes first in the input and must stay first, because the rows are not sorted
  // by id or date.
  const std::vector<records::AgentTokenSummary> tokens{{"k2", "2024-02-01"}, {"k1", "2024-01-01"}};
  EXPECT_EQ(id_created_at_rows(tokens),
            json({{{"createdAt", "2024-02-01"}, {"id", "k2"}}, {{"createdAt", "2024-01-01"}, {"id", "k1"}}}));
}

}  // namespace
}  // namespace korvella::core::view
