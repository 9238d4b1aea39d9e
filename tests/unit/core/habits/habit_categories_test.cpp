/*
 * Covers creating, changing and archiving habit categories. A category's name and icon are sealed
 * together under "habitcategory:" plus its id, while the color is plain metadata. An update
 * therefore lists the categories, opens the stored content and seals the merged result again, even
 * when the color is all that changes. If the content cannot be opened, the changes have to give a
 * name to replace it. Archiving and unarchiving work from the id alone.
 */
#include "core/habits/habit_categories.hpp"

#include "support/planner_fixtures.hpp"

namespace korvella::core::habits {
namespace {

using nlohmann::json;

// Creates post to the same path that lists the categories, so the method tells the two apart.
constexpr const char* k_listing = "/api/habits/categories";

class HabitCategoriesTest : public testing::PlannerOpsTest {
 protected:
  void echo_writes() {
    // A PUT has its id in the path, not in the body, so its handler falls back to the id given
    // here.
    auto echo = [](std::string fallback_id) {
      return [fallback_id](const testing::ReceivedRequest& r) {
        const json body = json::parse(r.body);
        const std::string id = body.contains("id") ? body.at("id").get<std::string>() : fallback_id;
        // The color becomes "teal" when none was sent, so the reply does not show whether a
        // request carried one; tests look at the request body for that.
        return testing::reply(
            200, testing::habit_category_json(id, {{"encryptedContent", body.at("encryptedContent")},
                                                   {"colorToken", body.value("colorToken", "teal")}})
                     .dump());
      };
    };
    service.on("POST", k_listing, echo(""));
    service.on("PUT", "/api/habits/categories/c1", echo("c1"));
  }
};

TEST_F(HabitCategoriesTest, ACreateWithANameOnlySealsTheDefaultIconAndSendsNoMetadata) {
  echo_writes();
  const auto outcome = create_habit_category(session, dek, {.name = SecretString("Health")});
  ASSERT_TRUE(outcome) << outcome.error().display();
  const json sent = service.body_of("POST", k_listing);
  const std::string id = sent.at("id");
  EXPECT_EQ(id[14], '7');
  // The two are id and encryptedContent; a color that was not given must not be sent.
  EXPECT_EQ(sent.size(), 2u) << sent.dump();
  // The text itself is compared to fix the key order, name before iconKey, where a plain
  // nlohmann::json object would sort iconKey first. "shapes" is filled in because no icon was
  // given.
  EXPECT_EQ(opened_text(sent.at("encryptedContent"), "habitcategory:" + id),
            R"({"name":"Health","iconKey":"shapes"})");
  EXPECT_EQ(outcome->value().at("name"), "Health");
}

TEST_F(HabitCategoriesTest, AColorChangeAloneResealsTheStoredContentAndSendsOnlyTheColor) {
  service.on_json("GET", k_listing,
                  json::array({testing::habit_category_json(
                      "c1", {{"colorToken", "red"},
                             {"encryptedContent", testing::sealed_json({{"name", "Mind"}, {"iconKey", "brain"}}, dek,
                                                                       "habitcategory:c1")}})}));
  echo_writes();
  HabitCategoryChanges changes;
  changes.color_token = "green";
  const auto preview = update_habit_category(session, dek, "c1", changes, false);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(preview->action(), "update_habit_category");
  // The color goes from red to green, while name and icon in proposed are taken from the opened
  // content. current leaves the icon out.
  EXPECT_EQ(preview->value(),
            json({{"current", {{"colorToken", "red"}, {"name", "Mind"}}},
                  {"id", "c1"},
                  {"proposed", {{"colorToken", "green"}, {"iconKey", "brain"}, {"name", "Mind"}}}}));
  EXPECT_TRUE(writes().empty());

  const auto applied = update_habit_category(session, dek, "c1", changes, true);
  ASSERT_TRUE(applied) << applied.error().display();
  const json sent = service.body_of("PUT", "/api/habits/categories/c1");
  // The content is sent along although neither name nor icon changed.
  EXPECT_EQ(sent, json({{"colorToken", "green"}, {"encryptedContent", sent.at("encryptedContent")}}));
  EXPECT_EQ(opened_text(sent.at("encryptedContent"), "habitcategory:c1"),
            R"({"name":"Mind","iconKey":"brain"})");
}

TEST_F(HabitCategoriesTest, AnUnknownCategoryIsNotFoundEvenForAPreview) {
  // The listing answers but holds another id, so the 404 is raised by the lookup and not by a
  // reply.
  service.on_json("GET", k_listing, json::array({testing::habit_category_json("c2")}));
  for (const bool apply : {false, true}) {
    const auto outcome = update_habit_category(session, dek, "c1", {}, apply);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is_api_status(404));
    EXPECT_EQ(outcome.error().message(), "category c1 not found");
  }
  EXPECT_TRUE(writes().empty());
}

TEST_F(HabitCategoriesTest, ContentThatDoesNotOpenIsReplacedFromTheChangesOnlyWhenTheyNameIt) {
  // Sealed with a different key, so dek cannot open it and the stored name and icon are out of
  // reach.
  service.on_json("GET", k_listing,
                  json::array({testing::habit_category_json(
                      "c1", {{"encryptedContent", testing::sealed_json({{"name", "x"}, {"iconKey", "y"}},
                                                                       testing::key_of(0x99), "habitcategory:c1")}})}));
  echo_writes();
  HabitCategoryChanges changes;
  // An icon alone is not enough: writing it would replace the sealed content without any name to
  // put in it.
  changes.icon_key = SecretString("heart");
  // The refusal already comes in the preview, so a caller learns of it before applying.
  const auto refused = update_habit_category(session, dek, "c1", changes, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CliError::Kind::Refused);
  EXPECT_EQ(refused.error().message(),
            "category c1 has content this device cannot open; give its name to replace that content with this "
            "update's values (the first line of the content on the command line, `name` in a tool call)");
  EXPECT_TRUE(writes().empty());

  // A name alone: the icon is a new category's.
  changes = {.name = SecretString("Body")};
  // The changes were replaced as a whole, so "heart" is gone. The stored "y" cannot be read
  // either, which leaves the default icon "shapes".
  ASSERT_TRUE(update_habit_category(session, dek, "c1", changes, true));
  EXPECT_EQ(opened_text(service.body_of("PUT", "/api/habits/categories/c1").at("encryptedContent"),
                         "habitcategory:c1"),
            R"({"name":"Body","iconKey":"shapes"})");
}

TEST_F(HabitCategoriesTest, ArchiveAndUnarchivePreviewFromTheIdAndPostWhenApplied) {
  const auto archive = archive_habit_category(session, dek, "c1", false);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->action(), "archive_habit_category");
  EXPECT_EQ(archive->value(), json({{"id", "c1"}}));
  const auto unarchive = unarchive_habit_category(session, dek, "c1", false);
  ASSERT_TRUE(unarchive);
  EXPECT_EQ(unarchive->action(), "unarchive_habit_category");
  EXPECT_EQ(unarchive->value(),
            json({{"id", "c1"},
                  {"note", "Habits stayed detached when it was archived; restore brings back the category only."}}));
  // Previews do not look the category up, so an unknown id would preview as well.
  EXPECT_TRUE(service.calls().empty());

  service.on_json("POST", "/api/habits/categories/c1/archive",
                  testing::habit_category_json("c1", {{"isArchived", true}}));
  service.on_json("POST", "/api/habits/categories/c1/unarchive", testing::habit_category_json("c1"));
  const auto archived = archive_habit_category(session, dek, "c1", true);
  ASSERT_TRUE(archived) << archived.error().display();
  // The flag comes from the service's reply, not from the arguments.
  EXPECT_EQ(archived->value().at("isArchived"), true);
  ASSERT_TRUE(unarchive_habit_category(session, dek, "c1", true));
  // One POST for each call, with no listing before or after it.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"POST /api/habits/categories/c1/archive",
                                                        "POST /api/habits/categories/c1/unarchive"}));
}

}  // namespace
}  // namespace korvella::core::habits
