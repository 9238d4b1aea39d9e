/*
 * Runs the habit operations against a scripted HTTP service and compares the JSON they send and
 * return. A test registers answers on the service, calls an operation with the session and the
 * data key, then reads back the recorded request and opens its sealed fields under the binding
 * that names the record's id. Updates look the habit up in the listing first, so the listing has
 * to be registered before update_habit is called, and the PUT answer too when the change is
 * applied. The trailing bool of the update and status operations separates a preview, which must
 * leave no write behind, from an apply.
 */
#include "core/habits/habits.hpp"

#include <set>

#include "support/planner_fixtures.hpp"

namespace korvella::core::habits {
namespace {

using nlohmann::json;

// The query string is part of the target that the not-found test compares, so a lookup asking for
// another variant of the listing would fail there.
constexpr const char* k_habit_listing = "/api/habits/?include=all";

class HabitsTest : public testing::PlannerOpsTest {
 protected:
  // The service answers a create or an update with a habit built from the body.
  void echo_writes() {
    // Builds a handler for one route. A create carries its own id in the body and that id wins; an
    // update names the habit in the path only, so the id captured here is used. The sealed content
    // goes back under the same id it was sealed for, otherwise the operation could not open the
    // answer.
    auto echo = [](std::string id) {
      return [id](const testing::ReceivedRequest& r) {
        json body = json::parse(r.body);
        const std::string habit_id = body.contains("id") ? body.at("id").get<std::string>() : id;
        return testing::reply(200, testing::habit_json(habit_id, {{"encryptedContent", body["encryptedContent"]}})
                                       .dump());
      };
    };
    service.on("POST", "/api/habits/", echo(""));
    service.on("PUT", "/api/habits/h1", echo("h1"));
  }

  // Habit h1 listed with `content` sealed under its binding (null: none).
  void list_h1(const json& content, const json& extra = json::object()) {
    json habit = testing::habit_json("h1", extra);
    if (!content.is_null()) habit["encryptedContent"] = testing::sealed_json(content, dek, "habit:h1");
    service.on_json("GET", k_habit_listing, json::array({habit}));
  }
};

NewHabit named(std::string_view name) { return NewHabit{.name = SecretString(name)}; }

// Builds each SecretString in place from its text; a braced list of SecretString would have to
// copy its const elements into the vector.
std::vector<SecretString> texts(std::initializer_list<std::string_view> items) {
  std::vector<SecretString> out;
  for (const auto item : items) out.emplace_back(item);
  return out;
}

TEST_F(HabitsTest, ACreateWithOnlyANameSendsTheDefaultsAndSealsNullsForTheRest) {
  echo_writes();
  const auto outcome = create_habit(session, dek, named("Run"));
  ASSERT_TRUE(outcome) << outcome.error().display();
  const json sent = service.body_of("POST", "/api/habits/");
  const std::string id = sent.at("id");
  // In the 8-4-4-4-12 text form of a UUID, index 14 is the version digit (8 + 1 + 4 + 1 = 14), so
  // this checks for a version 7 id chosen before the request is sent.
  EXPECT_EQ(id[14], '7');
  // The id and the sealed content differ from run to run and are copied from the request itself.
  // The rest is compared as a whole object, so an extra or missing field fails as well as a wrong
  // default.
  EXPECT_EQ(sent, json({{"id", id},
                        {"encryptedContent", sent.at("encryptedContent")},
                        {"cadence", "Daily"},
                        {"targetCompletionsPerWeek", 7},
                        {"goalType", "Completion"},
                        {"goalComparison", "AtLeast"}}));
  // Compares the plaintext as a string, which fixes the field order and requires explicit nulls
  // for the description and unit that were not given.
  EXPECT_EQ(opened_text(sent.at("encryptedContent"), "habit:" + id),
            R"({"name":"Run","description":null,"unit":null})");
  EXPECT_EQ(outcome->value().at("name"), "Run");
  EXPECT_EQ(outcome->kind(), OpOutcome::Kind::Applied);
}

TEST_F(HabitsTest, ACreateSealsEachChecklistItemUnderItsOwnNewIdInOrder) {
  echo_writes();
  NewHabit habit = named("Stretch");
  // An empty list on a create means the same as no list: the field is left out of the body. An
  // update treats the two differently, as the checklist replacement test shows.
  habit.checklist_items = std::vector<SecretString>{};
  ASSERT_TRUE(create_habit(session, dek, habit));
  EXPECT_FALSE(service.body_of("POST", "/api/habits/").contains("encryptedChecklistItems"));

  habit.checklist_items = texts({"neck", "back", "legs"});
  habit.metadata.category_id = "c1";
  habit.metadata.scheduled_days_mask = 42;
  ASSERT_TRUE(create_habit(session, dek, habit));
  // This is the second POST; the first one carried no checklist.
  const json sent = service.body_of("POST", "/api/habits/");
  EXPECT_EQ(sent.at("habitCategoryId"), "c1");
  EXPECT_EQ(sent.at("scheduledDaysMask"), 42);
  const json items = sent.at("encryptedChecklistItems");
  ASSERT_EQ(items.size(), 3u);
  std::set<std::string> ids;
  // Every item is opened under a binding made from its own id, so content swapped between two
  // items would not open. Comparing with the input at the same index checks the order too.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string id = items[i].at("id");
    ids.insert(id);
    EXPECT_EQ(opened_under(items[i].at("encryptedContent"), "habitchecklistitem:" + id),
              json({{"text", std::string(habit.checklist_items->at(i).view())}}));
  }
  // A set drops duplicates, so three entries prove that no id was used twice.
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(HabitsTest, AnUpdateOfTheCadenceAloneKeepsTheStoredContentAndSettings) {
  list_h1({{"name", "Read"}, {"description", "a chapter"}, {"unit", "pages"}},
          {{"habitCategoryId", "c1"}, {"targetValue", 20.0}, {"goalType", "Quantity"}, {"intervalDays", 3}});
  echo_writes();
  HabitChanges changes;
  changes.metadata.cadence = "WeeklyTarget";

  // A preview still needs the listing, because it shows the current values beside the proposed
  // ones.
  const auto preview = update_habit(session, dek, "h1", changes, false);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(preview->action(), "update_habit");
  // The preview is a summary: the category, target value and interval do not appear in it,
  // although the PUT below carries them.
  EXPECT_EQ(preview->value(), json({{"checklistReplaced", false},
                                    {"current", {{"cadence", "Daily"}, {"goalType", "Quantity"}, {"name", "Read"}}},
                                    {"id", "h1"},
                                    {"proposed",
                                     {{"cadence", "WeeklyTarget"},
                                      {"goalType", "Quantity"},
                                      {"name", "Read"},
                                      {"targetCompletionsPerWeek", 7}}}}));
  EXPECT_TRUE(writes().empty());

  ASSERT_TRUE(update_habit(session, dek, "h1", changes, true));
  const json sent = service.body_of("PUT", "/api/habits/h1");
  // Only the cadence was changed, yet the body restates the stored category, goal type, target
  // value and interval. Dropping one from the merge would show up here as a missing key.
  EXPECT_EQ(sent, json({{"encryptedContent", sent.at("encryptedContent")},
                        {"habitCategoryId", "c1"},
                        {"cadence", "WeeklyTarget"},
                        {"targetCompletionsPerWeek", 7},
                        {"goalType", "Quantity"},
                        {"goalComparison", "AtLeast"},
                        {"targetValue", 20.0},
                        {"scheduleType", "Daily"},
                        {"intervalDays", 3}}));
  EXPECT_EQ(opened_text(sent.at("encryptedContent"), "habit:h1"),
            R"({"name":"Read","description":"a chapter","unit":"pages"})");
}

TEST_F(HabitsTest, AGivenChecklistReplacesTheWholeListKeepingGivenIds) {
  list_h1({{"name", "Read"}, {"description", nullptr}, {"unit", nullptr}});
  echo_writes();
  struct Case {
    std::optional<std::vector<ChecklistItemInput>> items;
    bool replaced;
  };
  std::vector<ChecklistItemInput> two;
  two.push_back({"item-1", SecretString("first")});
  two.push_back({std::nullopt, SecretString("second")});
  // Absent, empty and filled lists are three different requests. With nullopt the field is not
  // sent and the preview says false; an empty list sends [] and says true; the last case sends two
  // items, one keeping its id and one getting a new one.
  for (const Case& c : {Case{std::nullopt, false}, Case{std::vector<ChecklistItemInput>{}, true}, Case{two, true}}) {
    HabitChanges changes;
    changes.checklist_items = c.items;
    const auto preview = update_habit(session, dek, "h1", changes, false);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->value().at("checklistReplaced"), c.replaced);
    ASSERT_TRUE(update_habit(session, dek, "h1", changes, true));
    const json sent = service.body_of("PUT", "/api/habits/h1");
    if (!c.items) {
      EXPECT_FALSE(sent.contains("encryptedChecklistItems"));
      continue;
    }
    const json items = sent.at("encryptedChecklistItems");
    ASSERT_EQ(items.size(), c.items->size());
    if (items.empty()) {
      // The size check alone would also accept null, since a null JSON value has size 0; the list
      // has to be cleared with a real empty array.
      EXPECT_TRUE(items.is_array());
      continue;
    }
    EXPECT_EQ(items[0].at("id"), "item-1");
    EXPECT_EQ(opened_under(items[0].at("encryptedContent"), "habitchecklistitem:item-1"), json({{"text", "first"}}));
    const std::string fresh = items[1].at("id");
    EXPECT_EQ(fresh[14], '7');
    EXPECT_EQ(opened_under(items[1].at("encryptedContent"), "habitchecklistitem:" + fresh),
              json({{"text", "second"}}));
  }
}

TEST_F(HabitsTest, AHabitMissingFromTheActiveListingIsNotFoundEvenForAPreview) {
  // The listing is answered normally but holds only h2, so the 404 below comes from the failed
  // lookup and not from a status sent by the service.
  service.on_json("GET", k_habit_listing, json::array({testing::habit_json("h2")}));
  for (const bool apply : {false, true}) {
    const auto outcome = update_habit(session, dek, "h1", {}, apply);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is_api_status(404));
    EXPECT_EQ(outcome.error().message(), "habit h1 not found (active habits only)");
  }
  EXPECT_EQ(service.requests().front().target, k_habit_listing);  // archived habits are not asked for
  EXPECT_TRUE(writes().empty());
}

TEST_F(HabitsTest, ContentThatDoesNotOpenIsReplacedFromTheChangesOnlyWhenTheyNameIt) {
  json habit = testing::habit_json("h1");
  // The binding is the right one for h1; only the key differs, which is what keeps the content
  // closed.
  habit["encryptedContent"] = testing::sealed_json({{"name", "Secret"}}, testing::key_of(0x99), "habit:h1");
  service.on_json("GET", k_habit_listing, json::array({habit}));
  echo_writes();
  HabitChanges changes;
  changes.unit = SecretString("km");
  changes.metadata.cadence = "WeeklyTarget";
  // The unit lives inside the sealed content together with the name and description, so it cannot
  // be changed without rewriting text that could not be read. The preview refuses as the apply
  // does, instead of promising a change that would fail.
  for (const bool apply : {false, true}) {
    const auto refused = update_habit(session, dek, "h1", changes, apply);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CliError::Kind::Refused);
    EXPECT_EQ(refused.error().message(),
              "habit h1 has content this device cannot open; give its name to replace that content with this "
              "update's values (the first line of the content on the command line, `name` in a tool call)");
  }
  EXPECT_TRUE(writes().empty());

  // Giving a name allows the content to be rebuilt from the changes alone: the unit is taken from
  // them and the description, which they leave out, becomes null.
  changes.name = SecretString("Renamed");
  const auto preview = update_habit(session, dek, "h1", changes, false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->value().at("current").at("name"), nullptr);
  EXPECT_EQ(preview->value().at("proposed").at("name"), "Renamed");
  ASSERT_TRUE(update_habit(session, dek, "h1", changes, true));
  EXPECT_EQ(opened_text(service.body_of("PUT", "/api/habits/h1").at("encryptedContent"), "habit:h1"),
            R"({"name":"Renamed","description":null,"unit":"km"})");
}

TEST_F(HabitsTest, StatusChangesPreviewWithoutRequestsAndApplyWithOne) {
  struct Case {
    const char* action;
    // One signature lets the table hold all three operations. delete_habit takes no key, so a
    // lambda without captures adapts it, which is what allows it to convert to this pointer type.
    Result<OpOutcome> (*run)(session::Session&, ByteView, std::string_view, bool);
    const char* note;
    const char* method;
    const char* path;
  };
  const Case cases[] = {
      {"archive_habit", archive_habit, "Stops scheduling; keeps history.", "POST", "/api/habits/h1/archive"},
      {"unarchive_habit", unarchive_habit, "Restores scheduling; history was kept.", "POST",
       "/api/habits/h1/unarchive"},
      {"delete_habit",
       [](session::Session& s, ByteView, std::string_view id, bool apply) { return delete_habit(s, id, apply); },
       "Permanently deletes the habit and its check-ins.", "DELETE", "/api/habits/h1"},
  };
  service.on_json("POST", "/api/habits/h1/archive", testing::habit_json("h1", {{"isActive", false}}));
  service.on_json("POST", "/api/habits/h1/unarchive", testing::habit_json("h1"));
  service.on("DELETE", "/api/habits/h1", testing::reply(204, ""));
  // All previews run before the first apply, because the check for an empty call list could not
  // hold once a request had been sent.
  for (const Case& c : cases) {
    const auto preview = c.run(session, dek, "h1", false);
    ASSERT_TRUE(preview) << c.action;
    EXPECT_EQ(preview->action(), c.action);
    EXPECT_EQ(preview->value(), json({{"id", "h1"}, {"note", c.note}}));
    EXPECT_TRUE(service.calls().empty()) << c.action;
  }
  for (const Case& c : cases) {
    const auto applied = c.run(session, dek, "h1", true);
    ASSERT_TRUE(applied) << c.action << ": " << applied.error().display();
    EXPECT_EQ(service.calls().back(), std::string(c.method) + " " + c.path);
  }
  EXPECT_EQ(archive_habit(session, dek, "h1", true)->value().at("isActive"), false);
  // The 204 answer has no body, so this result is built from the id that was passed in.
  EXPECT_EQ(delete_habit(session, "h1", true)->value(), json({{"deleted", true}, {"id", "h1"}}));
}

}  // namespace
}  // namespace korvella::core::habits
