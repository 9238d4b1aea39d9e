/*
 * Seals task records under known keys, turns them into JSON views and checks what each view shows.
 * A value that opens appears as plain text; one that does not becomes null or is left out, and its
 * member is named in the "__undecryptable" or "__needs_newer_client" list. Each blob is sealed
 * with additional data made of a kind and an id, so a test must use the same pair the view will
 * use, or the blob stays closed whatever the key. Tests of shared content first fill a ViewKeys
 * with key rings, series blobs or label names. The last tests hold the direct writers and the
 * reusing opener to the result of the plain view.
 */
#include "core/view/task_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "core/view/json_output.hpp"
#include "core/view/json_text_writer.hpp"
#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using nlohmann::json;
using records::ResourceKind;

// The title goes into the JSON text unescaped, so it must not hold bare quotes or backslashes.
std::string task_json(std::string_view title) {
  return "{\"title\":\"" + std::string(title) + "\",\"details\":null}";
}

// Nothing is sealed here, neither content nor project name. Tests that add a project name must
// bind it to "p1", the project id set below.
records::Task make_task(std::string id = "t1") {
  records::Task task;
  task.id = std::move(id);
  task.project_id = "p1";
  task.priority = "P2";
  task.recurrence_frequency = "none";
  task.created_at = "2024-05-01T08:00:00Z";
  return task;
}

records::Task sealed_task(std::string_view title, std::string id = "t1") {
  auto task = make_task(std::move(id));
  // The additional data takes the id from the finished task, because the parameter has already
  // been moved from.
  task.encrypted_content = seal(task_json(title), account_key(), aad("task", task.id));
  return task;
}

// A missing marker comes back as JSON null, so it can be compared with json(). The check comes
// first because reading an absent key of a const json object is undefined.
json task_markers(const json& view, const char* marker) {
  return view.contains(marker) ? view[marker] : json();
}

TEST(TaskView, OpenedTaskHasEveryMemberInByteOrder) {
  auto task = make_task();
  task.encrypted_content = seal(R"({"title":"Plan","details":"Step 1"})", account_key(), aad("task", "t1"));
  task.due_at = "2024-05-02T10:00:00+02:00";
  task.assignee_user_id = "u1";
  task.assignee_display_name = "Ann";
  task.task_key_number = 7;
  task.task_key_project_id = "p1";
  // The prefix is bound to the project that issued the key, under a kind of its own. Its spaces
  // are trimmed before the number is joined on, so "  OPS " and 7 give "OPS-7".
  task.task_key_encrypted_prefix = seal(named("  OPS "), account_key(), aad("projecttaskkeyprefix", "p1"));
  task.project_encrypted_content = seal(named("Ops"), account_key(), aad("project", "p1"));
  const auto view = task_view_without_keys(task, account_key());
  // Comparing the whole object also catches extra members, such as a marker. Optional values that
  // are not set must appear as null instead of being left out.
  const json expected = {
      {"assigneeDisplayName", "Ann"},
      {"assigneeUserId", "u1"},
      {"attachmentCount", 0},
      {"canceledAt", nullptr},
      {"completedAt", nullptr},
      {"completedSubtaskCount", 0},
      {"createdAt", "2024-05-01T08:00:00Z"},
      {"decryptable", true},
      {"details", "Step 1"},
      {"dueAt", "2024-05-02T10:00:00+02:00"},
      {"id", "t1"},
      {"isBlocked", false},
      {"isCompleted", false},
      {"labels", json::array()},
      {"priority", "P2"},
      {"project", "Ops"},
      {"projectId", "p1"},
      {"recurrenceFrequency", "none"},
      {"recurrenceSeriesId", nullptr},
      {"resourceId", nullptr},
      {"shared", false},
      {"subtaskCount", 0},
      {"subtasks", json::array()},
      {"taskKey", "OPS-7"},
      {"taskKeyNumber", 7},
      {"taskKeyProjectId", "p1"},
      {"title", "Plan"},
      {"workflowStateId", nullptr},
  };
  EXPECT_EQ(view, expected);
  // JSON numbers compare by value whatever their integer type, so the equality above would not
  // notice a signed count.
  EXPECT_TRUE(view["subtaskCount"].is_number_unsigned());
}

TEST(TaskView, ContentStates) {
  // A task without content is not a failure: it is not decryptable, but no marker is set.
  const auto absent = task_view_without_keys(make_task(), account_key());
  EXPECT_EQ(absent["decryptable"], false);
  EXPECT_TRUE(absent["title"].is_null());
  EXPECT_TRUE(absent["details"].is_null());
  EXPECT_FALSE(absent.contains("__undecryptable"));

  // An empty title is a title that was read, so it stays "" and does not turn into null.
  const auto empty_title = task_view_without_keys(sealed_task(""), account_key());
  EXPECT_EQ(empty_title["title"], "");
  EXPECT_EQ(empty_title["decryptable"], true);

  auto wrong_key = make_task();
  // The additional data is right and only the key is wrong, so the key alone causes the failure.
  wrong_key.encrypted_content = seal(task_json("x"), other_key(), aad("task", "t1"));
  const auto undecryptable = task_view_without_keys(wrong_key, account_key());
  EXPECT_EQ(task_markers(undecryptable, "__undecryptable"), json({"title"}));
  EXPECT_TRUE(undecryptable["title"].is_null());
  EXPECT_EQ(undecryptable["decryptable"], false);

  auto newer = sealed_task("x");
  // The key and the additional data would fit; scheme 4 alone moves the title from one marker to
  // the other.
  newer.encrypted_content = with_scheme(*newer.encrypted_content, 4);
  const auto needs_newer = task_view_without_keys(newer, account_key());
  EXPECT_EQ(task_markers(needs_newer, "__needs_newer_client"), json({"title"}));
  EXPECT_FALSE(needs_newer.contains("__undecryptable"));
  // Members are held sorted by byte and '_' comes before the lower-case letters, so the marker
  // leads the object.
  EXPECT_EQ(needs_newer.begin().key(), "__needs_newer_client");
}

TEST(TaskView, SharedTaskNeedsItsKeyRing) {
  auto task = make_task();
  task.resource_id = "r1";
  task.resource_kind = ResourceKind::Task;
  // The last argument is the epoch, and it has to match an entry of the key ring used below.
  task.encrypted_content = seal_v3(task_json("Shared"), filled_key(0x51), aad("task", "t1"), 1);
  const auto locked = task_view_without_keys(task, account_key());
  EXPECT_TRUE(locked["title"].is_null());
  EXPECT_EQ(locked["decryptable"], false);
  // Whether a task is shared does not depend on being able to open it, so the flag is set while
  // the title is still locked.
  EXPECT_EQ(locked["shared"], true);
  EXPECT_EQ(task_markers(locked, "__undecryptable"), json({"title"}));

  ViewKeys keys;
  // The rings are looked up by kind and resource id. Epoch 0 holds another key here, so the title
  // can open only with the entry for epoch 1.
  keys.resource_keys[{ResourceKind::Task, "r1"}] = keyring({{0, 0x50}, {1, 0x51}});
  const auto opened = task_view(task, account_key(), keys);
  EXPECT_EQ(opened["title"], "Shared");
  EXPECT_EQ(opened["shared"], true);
  EXPECT_EQ(opened["resourceId"], "r1");
  EXPECT_FALSE(opened.contains("__undecryptable"));
}

TEST(TaskView, ProjectName) {
  // This task has no sealed project name, which gives null without a marker, unlike the name under
  // a wrong key below.
  auto none = sealed_task("x");
  EXPECT_TRUE(task_view_without_keys(none, account_key())["project"].is_null());
  EXPECT_FALSE(task_view_without_keys(none, account_key()).contains("__undecryptable"));

  auto unreadable = sealed_task("x");
  unreadable.project_encrypted_content = seal(named("Ops"), other_key(), aad("project", "p1"));
  const auto view = task_view_without_keys(unreadable, account_key());
  EXPECT_TRUE(view["project"].is_null());
  EXPECT_EQ(task_markers(view, "__undecryptable"), json({"project"}));

  auto shared_project = sealed_task("x");
  shared_project.project_resource_id = "rp";
  shared_project.project_encrypted_content =
      seal_v3(named("Team"), filled_key(0x61), aad("project", "p1"), 0);
  ViewKeys keys;
  // The ring is filed under the project's resource id "rp", while the additional data above uses
  // the project id "p1".
  keys.resource_keys[{ResourceKind::Project, "rp"}] = keyring({{0, 0x61}});
  EXPECT_EQ(task_view(shared_project, account_key(), keys)["project"], "Team");

  auto nil_resource = sealed_task("x");
  // An all-zero resource id does not keep the name from opening under the account key, even with
  // no ring given.
  nil_resource.project_resource_id = "00000000-0000-0000-0000-000000000000";
  nil_resource.project_encrypted_content = seal(named("Home"), account_key(), aad("project", "p1"));
  EXPECT_EQ(task_view_without_keys(nil_resource, account_key())["project"], "Home");
}

// A share stopped after storing the project's key leaves the names under the account key.
TEST(TaskView, ProjectNameOfAHalfSharedProjectOpensUnderTheAccountKey) {
  auto task = sealed_task("x");
  task.project_resource_id = "rp";
  task.project_encrypted_content = seal(named("Home"), account_key(), aad("project", "p1"));
  ViewKeys keys;
  // The ring is present but does not hold the key the name was sealed with, so a view that stopped
  // at the ring would lose the name. Task key prefixes behave differently: there the ring is the
  // only key tried.
  keys.resource_keys[{ResourceKind::Project, "rp"}] = keyring({{0, 0x61}});
  const auto view = task_view(task, account_key(), keys);
  EXPECT_EQ(view["project"], "Home");
  EXPECT_FALSE(view.contains("__undecryptable"));
}

// Content sealed under the project's key while the task had no key of its own opens through
// the project's ring, which stays apart from the task's (the same epoch holds another key there),
// and only for the task the listing noted as that project's.
TEST(TaskView, TaskSealedUnderItsProjectsKeyOpensThroughTheProjectsRing) {
  auto task = make_task();
  task.resource_id = "r1";
  task.resource_kind = ResourceKind::Task;
  task.project_resource_id = "rp";
  task.encrypted_content = seal_v3(task_json("Waiting"), filled_key(0x61), aad("task", "t1"), 0);
  ViewKeys keys;
  keys.resource_keys[{ResourceKind::Project, "rp"}] = keyring({{0, 0x61}});
  // The project's ring is already there, but nothing yet links the task to that project, so the
  // ring must not be used for it.
  EXPECT_EQ(task_markers(task_view(task, account_key(), keys), "__undecryptable"), json({"title"}));

  // The link goes from the task's resource id to the project's resource id, not from the ids of
  // the records.
  keys.task_projects["r1"] = "rp";
  // The pass without a ring has to run first, because the ring added in the second pass stays in
  // keys. In that pass the task's own ring also has an epoch 0, but with key 0x50, so the view
  // must still go on to the project's ring, where epoch 0 is 0x61.
  for (const bool own_ring : {false, true}) {
    if (own_ring) keys.resource_keys[{ResourceKind::Task, "r1"}] = keyring({{0, 0x50}});
    const auto view = task_view(task, account_key(), keys);
    EXPECT_EQ(view["title"], "Waiting") << own_ring;
    EXPECT_FALSE(view.contains("__undecryptable")) << own_ring;
  }
  // The copy has the same content and the same project resource but no link under "r2", so naming
  // the project in the record is not enough.
  auto other = task;
  other.resource_id = "r2";
  EXPECT_EQ(task_markers(task_view(other, account_key(), keys), "__undecryptable"), json({"title"}));
}

// A task key needs a project, a number and a prefix. If one of them is absent the key is null
// without a marker; a marker appears only when a prefix is there and cannot be opened.
TEST(TaskView, TaskKeys) {
  struct Case {
    const char* name;
    std::optional<std::string> project_id;
    std::optional<std::int64_t> number;
    std::optional<std::string> prefix;
    json task_key;
    json undecryptable;
  };
  // Shared by all the prefixes below, so the case with another key fails because of the key and
  // not because of the binding.
  const auto prefix_aad = aad("projecttaskkeyprefix", "p1");
  const Case cases[] = {
      {"number without project", std::nullopt, 7, seal(named("OPS"), account_key(), prefix_aad), nullptr,
       json()},
      {"project without number", "p1", std::nullopt, seal(named("OPS"), account_key(), prefix_aad), nullptr,
       json()},
      {"no prefix", "p1", 7, std::nullopt, nullptr, json()},
      {"own project's prefix, no key ring, trimmed", "p1", 7,
       seal(named("  OPS "), account_key(), prefix_aad), "OPS-7", json()},
      {"blank prefix", "p1", 7, seal(named("   "), account_key(), prefix_aad), nullptr, json()},
      {"prefix under another key", "p1", 7, seal(named("OPS"), other_key(), prefix_aad), nullptr,
       json({"taskKey"})},
  };
  // The blank prefix trims to nothing and must give null, not "-7".
  for (const auto& c : cases) {
    auto task = sealed_task("x");
    task.task_key_project_id = c.project_id;
    task.task_key_number = c.number;
    task.task_key_encrypted_prefix = c.prefix;
    const auto view = task_view_without_keys(task, account_key());
    EXPECT_EQ(view["taskKey"], c.task_key) << c.name;
    EXPECT_EQ(task_markers(view, "__undecryptable"), c.undecryptable) << c.name;
  }
}

TEST(TaskView, SharedProjectPrefixOpensThroughItsKeyRing) {
  auto task = sealed_task("x");
  // The key's project differs from the task's own "p1", so the ring has to be found through the
  // project id stored with the key.
  task.task_key_project_id = "p9";
  task.task_key_number = 42;
  task.task_key_encrypted_prefix =
      seal_v3(named("OPS"), filled_key(0x71), aad("projecttaskkeyprefix", "p9"), 2);
  EXPECT_EQ(task_markers(task_view_without_keys(task, account_key()), "__undecryptable"), json({"taskKey"}));
  ViewKeys keys;
  // Only epoch 2 is in the ring, matching the epoch the prefix was sealed with. The ring is filed
  // under the project id itself, since the record carries no separate resource id for the key's
  // project.
  keys.resource_keys[{ResourceKind::Project, "p9"}] = keyring({{2, 0x71}});
  EXPECT_EQ(task_view(task, account_key(), keys)["taskKey"], "OPS-42");

  // Once the project has a key ring, the caller's own key is no longer tried.
  task.task_key_encrypted_prefix = seal(named("OPS"), account_key(), aad("projecttaskkeyprefix", "p9"));
  const auto ring_only = task_view(task, account_key(), keys);
  EXPECT_TRUE(ring_only["taskKey"].is_null());
  EXPECT_EQ(task_markers(ring_only, "__undecryptable"), json({"taskKey"}));
}

TEST(TaskView, PersonalLabels) {
  // Two labels fail to open and one has no content. The failures share a single "labels" entry in
  // the marker, the empty one is skipped without a marker, and the readable name is kept.
  auto task = sealed_task("x");
  task.label_details = {
      {.id = "l1", .encrypted_content = seal(named("urgent"), account_key(), aad("label", "l1"))},
      {.id = "l2", .encrypted_content = seal(named("lost"), other_key(), aad("label", "l2"))},
      {.id = "l3", .encrypted_content = std::nullopt},
      {.id = "l4", .encrypted_content = seal(named("gone"), other_key(), aad("label", "l4"))},
  };
  const auto view = task_view_without_keys(task, account_key());
  EXPECT_EQ(view["labels"], json({"urgent"}));
  EXPECT_EQ(task_markers(view, "__undecryptable"), json({"labels"}));

  task.label_details = {
      {.id = "l5", .encrypted_content = with_scheme(seal(named("n"), account_key(), aad("label", "l5")), 4)}};
  EXPECT_EQ(task_markers(task_view_without_keys(task, account_key()), "__needs_newer_client"),
            json({"labels"}));
}

TEST(TaskView, OrganizationLabelsComeFromProjectedNames) {
  auto task = sealed_task("x");
  // With an organization set, label names are looked up in ViewKeys by project id and label id.
  // The blob of "l1" would open under the account key, yet its name "own" must not appear.
  task.org_id = "o1";
  task.label_details = {
      {.id = "l1", .encrypted_content = seal(named("own"), account_key(), aad("label", "l1"))},
      {.id = "l2", .encrypted_content = std::nullopt}};
  const auto without = task_view_without_keys(task, account_key());
  EXPECT_EQ(without["labels"], json::array());
  EXPECT_EQ(task_markers(without, "__undecryptable"), json({"labels"}));

  ViewKeys keys;
  keys.project_labels[{"p1", "l1"}] =
      records::NamedContent{SecretString("Projected"), std::nullopt, std::nullopt};
  keys.project_labels[{"p1", "l2"}] =
      records::NamedContent{SecretString("Second"), std::nullopt, std::nullopt};
  // The same label id under another project, which must not be picked for a task of "p1".
  keys.project_labels[{"p2", "l1"}] =
      records::NamedContent{SecretString("Elsewhere"), std::nullopt, std::nullopt};
  const auto with = task_view(task, account_key(), keys);
  // The second label has no blob at all and still gets its name, so the projected names alone are
  // enough.
  EXPECT_EQ(with["labels"], json({"Projected", "Second"}));
  EXPECT_FALSE(with.contains("__undecryptable"));
}

TEST(TaskView, MarkersInStepOrder) {
  auto task = make_task();
  task.encrypted_content = seal(task_json("x"), other_key(), aad("task", "t1"));
  task.project_encrypted_content = seal(named("P"), other_key(), aad("project", "p1"));
  task.label_details = {{.id = "l1", .encrypted_content = seal(named("L"), other_key(), aad("label", "l1"))}};
  // Arrays compare in order, so this fixes the sequence title, project, labels, which is not
  // alphabetical.
  EXPECT_EQ(task_markers(task_view_without_keys(task, account_key()), "__undecryptable"),
            json({"title", "project", "labels"}));
}

// The stored counts are used while the lists are empty. Once a list is filled its own size counts,
// even where the stored number is higher.
TEST(TaskView, CountsPreferTheLists) {
  auto task = sealed_task("x");
  task.subtask_count = 5;
  task.completed_subtask_count = 2;
  task.attachment_count = 4;
  auto view = task_view_without_keys(task, account_key());
  EXPECT_EQ(view["subtaskCount"], 5);
  EXPECT_EQ(view["completedSubtaskCount"], 2);
  EXPECT_EQ(view["attachmentCount"], 4);
  EXPECT_EQ(view["subtasks"], json::array());

  for (int i = 0; i < 3; ++i) {
    records::TaskSummary sub;
    sub.id = "s" + std::to_string(i);
    // Only the middle one of the three is completed, so the counts become 3 and 1 in place of the
    // stored 5 and 2.
    sub.is_completed = i == 1;
    sub.sort_order = i;
    task.subtasks.push_back(sub);
  }
  task.attachments.resize(2);
  view = task_view_without_keys(task, account_key());
  EXPECT_EQ(view["subtaskCount"], 3);
  EXPECT_EQ(view["completedSubtaskCount"], 1);
  EXPECT_EQ(view["attachmentCount"], 2);
}

TEST(TaskView, SubtaskRows) {
  auto task = sealed_task("parent");
  records::TaskSummary own;
  own.id = "s1";
  own.encrypted_content = seal(R"({"title":"Draft","details":"hidden"})", account_key(), aad("task", "s1"));
  own.sort_order = 2;
  own.task_key_project_id = "p1";
  own.task_key_number = 8;
  own.task_key_encrypted_prefix = seal(named("OPS"), account_key(), aad("projecttaskkeyprefix", "p1"));
  // The copy keeps the key project and prefix of the first row, so clearing its number below is
  // what leaves it without a task key.
  records::TaskSummary series = own;
  series.id = "s2";
  series.recurrence_series_id = "rs";
  // The content is bound to the series id and not to the row's own id, so the view has to try the
  // series binding as well.
  series.encrypted_content = seal(R"({"title":"Weekly"})", account_key(), aad("series", "rs"));
  series.task_key_number = std::nullopt;
  records::TaskSummary locked = series;
  locked.id = "s3";
  // The row still carries the series id "rs", but the other key makes the content fail under both
  // bindings.
  locked.encrypted_content = seal(R"({"title":"x"})", other_key(), aad("task", "s3"));
  // A second unreadable row, there to show that the marker names "subtasks" once and not once for
  // each row.
  records::TaskSummary locked_too = locked;
  locked_too.id = "s4";
  task.subtasks = {own, series, locked, locked_too};
  const auto view = task_view_without_keys(task, account_key());
  // A subtask row carries no details, so the "hidden" text sealed with the title must not turn up
  // here.
  const json first = {
      {"assigneeDisplayName", nullptr},
      {"assigneeUserId", nullptr},
      {"id", "s1"},
      {"isBlocked", false},
      {"isCompleted", false},
      {"sortOrder", 2},
      {"taskKey", "OPS-8"},
      {"taskKeyNumber", 8},
      {"taskKeyProjectId", "p1"},
      {"title", "Draft"},
      {"workflowStateId", nullptr},
  };
  EXPECT_EQ(view["subtasks"][0], first);
  EXPECT_EQ(view["subtasks"][1]["title"], "Weekly");
  EXPECT_TRUE(view["subtasks"][2]["title"].is_null());
  EXPECT_EQ(view["subtasks"].size(), 4u);
  EXPECT_EQ(task_markers(view, "__undecryptable"), json({"subtasks"}));
  // Unreadable rows do not affect the parent's own content.
  EXPECT_EQ(view["title"], "parent");
}

// The subtask's title opens and only its key prefix fails. The parent's marker names the list that
// holds the row, "subtasks", and not "taskKey", which would point at the parent's own key.
TEST(TaskView, SubtaskTaskKeyFailureReportsSubtasks) {
  auto task = sealed_task("parent");
  records::TaskSummary sub;
  sub.id = "s1";
  sub.encrypted_content = seal(task_json("ok"), account_key(), aad("task", "s1"));
  sub.task_key_project_id = "p1";
  sub.task_key_number = 3;
  sub.task_key_encrypted_prefix =
      with_scheme(seal(named("OPS"), account_key(), aad("projecttaskkeyprefix", "p1")), 4);
  task.subtasks = {sub};
  const auto view = task_view_without_keys(task, account_key());
  EXPECT_TRUE(view["subtasks"][0]["taskKey"].is_null());
  EXPECT_EQ(task_markers(view, "__needs_newer_client"), json({"subtasks"}));
  EXPECT_FALSE(view.contains("__undecryptable"));
}

TEST(TaskView, RecurringOccurrenceContent) {
  auto own_series = make_task();
  own_series.recurrence_series_id = "rs";
  // A task in a series may have its content bound to the series, and here the account key opens it
  // without any ring.
  own_series.encrypted_content = seal(task_json("Standup"), account_key(), aad("series", "rs"));
  EXPECT_EQ(task_view_without_keys(own_series, account_key())["title"], "Standup");

  // This task has no content of its own, so its title can come only from the series content stored
  // in keys.
  auto occurrence = make_task();
  occurrence.recurrence_series_id = "rs";
  occurrence.resource_id = "r1";
  occurrence.resource_kind = ResourceKind::Task;
  ViewKeys keys;
  keys.resource_keys[{ResourceKind::Task, "r1"}] = keyring({{3, 0x81}});
  // Series blobs are filed by series id and then by epoch. The blob is sealed with the key that
  // the task's ring holds for that same epoch, 3.
  keys.series_blobs["rs"][3] = seal_v3(task_json("Default"), filled_key(0x81), aad("series", "rs"), 3);

  // Without an epoch on the task no series content is looked up, and the missing title counts as
  // absent, not as unreadable.
  auto no_epoch = task_view(occurrence, account_key(), keys);
  EXPECT_TRUE(no_epoch["title"].is_null());
  EXPECT_FALSE(no_epoch.contains("__undecryptable"));

  occurrence.series_key_epoch = 3;
  EXPECT_EQ(task_view(occurrence, account_key(), keys)["title"], "Default");

  // The series is known but has no blob for epoch 4, so content is expected and missing, which is
  // reported.
  occurrence.series_key_epoch = 4;
  EXPECT_EQ(task_markers(task_view(occurrence, account_key(), keys), "__undecryptable"), json({"title"}));

  auto other_series = occurrence;
  // No blobs at all are held for this series, so the same epoch 4 now passes without a marker.
  other_series.recurrence_series_id = "other";
  EXPECT_FALSE(task_view(other_series, account_key(), keys).contains("__undecryptable"));

  auto no_ring = occurrence;
  no_ring.series_key_epoch = 3;
  // The blob for epoch 3 is found again, but "r2" has no ring to open it with.
  no_ring.resource_id = "r2";
  EXPECT_EQ(task_markers(task_view(no_ring, account_key(), keys), "__undecryptable"), json({"title"}));
}

TEST(TaskSummaryView, MembersAndSeriesBinding) {
  records::TaskRelationTask end;
  end.id = "t2";
  end.priority = "P1";
  end.recurrence_frequency = "weekly";
  end.recurrence_series_id = "rs";
  end.duration_minutes = 30;
  end.created_at = "2024-01-01T00:00:00Z";
  end.encrypted_content = seal(R"({"title":"Review","details":"d"})", account_key(), aad("series", "rs"));
  const auto keys = new_view_keys();
  // The summary has fewer members than the full view: no labels, subtasks, counts or project. It
  // adds durationMinutes, which the full view does not show.
  const json expected = {
      {"assigneeDisplayName", nullptr},
      {"assigneeUserId", nullptr},
      {"completedAt", nullptr},
      {"createdAt", "2024-01-01T00:00:00Z"},
      {"decryptable", true},
      {"details", "d"},
      {"dueAt", nullptr},
      {"durationMinutes", 30},
      {"id", "t2"},
      {"isBlocked", false},
      {"isCompleted", false},
      {"priority", "P1"},
      {"recurrenceFrequency", "weekly"},
      {"recurrenceSeriesId", "rs"},
      {"resourceId", nullptr},
      {"shared", false},
      {"taskKey", nullptr},
      {"taskKeyNumber", nullptr},
      {"taskKeyProjectId", nullptr},
      {"title", "Review"},
  };
  EXPECT_EQ(task_summary_view(end, account_key(), keys), expected);

  // The content now needs a newer client while the key prefix has a wrong key, so both markers
  // must appear, each with its own member.
  end.encrypted_content = with_scheme(seal(R"({"title":"Review"})", account_key(), aad("task", "t2")), 4);
  end.task_key_project_id = "p1";
  end.task_key_number = 4;
  end.task_key_encrypted_prefix = seal(named("OPS"), other_key(), aad("projecttaskkeyprefix", "p1"));
  const auto newer = task_summary_view(end, account_key(), keys);
  EXPECT_TRUE(newer["title"].is_null());
  EXPECT_EQ(newer["decryptable"], false);
  EXPECT_EQ(task_markers(newer, "__needs_newer_client"), json({"title"}));
  EXPECT_EQ(task_markers(newer, "__undecryptable"), json({"taskKey"}));

  // Dropping the key's project is enough to silence the prefix failure, although the number and
  // the unreadable prefix are still set.
  end.task_key_project_id = std::nullopt;
  end.encrypted_content = std::nullopt;
  const auto empty = task_summary_view(end, account_key(), keys);
  EXPECT_EQ(empty["decryptable"], false);
  EXPECT_FALSE(empty.contains("__undecryptable"));
}

TEST(SubtaskRows, TitlesUnderTaskThenSeriesBinding) {
  // No rows must give an empty array and not null.
  EXPECT_EQ(subtask_rows({}, account_key()), json::array());
  // The last two rows leave their sort order and completion unset, so the expected output shows
  // the defaults 0 and false.
  std::vector<records::TaskSummary> rows(4);
  rows[0].id = "s1";
  rows[0].sort_order = 1;
  rows[0].encrypted_content = seal(R"({"title":"One"})", account_key(), aad("task", "s1"));
  rows[1].id = "s2";
  rows[1].sort_order = 2;
  rows[1].is_completed = true;
  rows[1].recurrence_series_id = "rs";
  // Bound to the series, so this title opens only after the attempt with the task binding has
  // failed.
  rows[1].encrypted_content = seal(R"({"title":"Series"})", account_key(), aad("series", "rs"));
  rows[2].id = "s3";
  rows[2].encrypted_content = seal(R"({"title":"x"})", other_key(), aad("task", "s3"));
  rows[3].id = "s4";
  rows[3].encrypted_content = with_scheme(seal(R"({"title":"y"})", account_key(), aad("task", "s4")), 4);
  // The rows keep the order they came in: "s3" with sort order 0 stays behind "s2" with 2. A wrong
  // key and a newer scheme both end as a null title, because the plain array has no place for
  // markers.
  EXPECT_EQ(subtask_rows(rows, account_key()),
            json({{{"id", "s1"}, {"isCompleted", false}, {"sortOrder", 1}, {"title", "One"}},
                  {{"id", "s2"}, {"isCompleted", true}, {"sortOrder", 2}, {"title", "Series"}},
                  {{"id", "s3"}, {"isCompleted", false}, {"sortOrder", 0}, {"title", nullptr}},
                  {{"id", "s4"}, {"isCompleted", false}, {"sortOrder", 0}, {"title", nullptr}}}));
}


// The listing writes each task's JSON and row straight from its record; both
// must be the bytes the view gives through the general writer and row.
TEST(TaskViewWriting, StraightWritingMatchesTheView) {
  struct Case {
    const char* name;
    records::Task task;
  };
  // The task is taken by value, so a change made for one case cannot reach another.
  const auto with = [](records::Task task, auto&& change) {
    change(task);
    return task;
  };
  const std::string tricky = R"({"title":"Caf\u00e9 \u2603 \"q\" back\\slash\ttab\nline \u0001 \ud83d\ude00 \u00a0","details":"d\u001f\u007f \u0085 \u202e \u2069 \u2028"})";
  const std::vector<Case> cases = {
      {"nothing sealed", make_task()},
      {"escapes and unicode", with(make_task(), [&](auto& t) {
         t.encrypted_content = seal(tricky, account_key(), aad("task", "t1"));
         // In this ordinary literal the compiler decodes the escape, so the name holds the letter
         // itself as well as quotes that need escaping.
         t.assignee_display_name = "Zo\u00eb \"Z\"";
         t.due_at = "2024-05-02T10:00:00+02:00";
       })},
      {"empty title", sealed_task("")},
      {"undecryptable content and project", with(sealed_task("x"), [](auto& t) {
         // Replaces the content sealed by the helper, so title and project fail together and the
         // marker list has two entries to write.
         t.encrypted_content = seal(task_json("x"), other_key(), aad("task", "t1"));
         t.project_encrypted_content = seal(named("Ops"), other_key(), aad("project", "p1"));
       })},
      {"project name alone unreadable", with(sealed_task("x"), [](auto& t) {
         t.project_encrypted_content = seal(named("Ops"), other_key(), aad("project", "p1"));
       })},
      {"needs a newer client", with(sealed_task("x"), [](auto& t) {
         t.encrypted_content = with_scheme(*t.encrypted_content, 4);
         t.label_details = {{.id = "l1", .encrypted_content = with_scheme(seal(named("n"), account_key(), aad("label", "l1")), 4)}};
       })},
      {"labels, key, counts and closed", with(sealed_task("Done"), [](auto& t) {
         t.label_details = {{.id = "l1", .encrypted_content = seal(named("urg\u00e9nt"), account_key(), aad("label", "l1"))},
                            {.id = "l2", .encrypted_content = seal(named("lost"), other_key(), aad("label", "l2"))},
                            {.id = "l3", .encrypted_content = std::nullopt}};
         t.task_key_project_id = "p1";
         // A negative number makes the writers deal with a sign, both in taskKeyNumber and in the
         // joined key.
         t.task_key_number = -3;
         t.task_key_encrypted_prefix = seal(named(" OPS "), account_key(), aad("projecttaskkeyprefix", "p1"));
         t.project_encrypted_content = seal(named("\u00d6ps \\ \"x\""), account_key(), aad("project", "p1"));
         t.is_completed = true;
         t.completed_at = "2024-05-03T00:00:00Z";
         t.canceled_at = "2024-05-04T00:00:00Z";
         t.attachment_count = 4;
         t.subtask_count = 2;
         t.completed_subtask_count = 1;
         t.workflow_state_id = "w1";
         t.recurrence_series_id = "s1";
       })},
      {"subtasks", with(sealed_task("Parent"), [](auto& t) {
         records::TaskSummary open;
         open.id = "s1";
         open.encrypted_content = seal(task_json("Child \u00e9"), account_key(), aad("task", "s1"));
         // Copied before the changes, so the two rows differ in id, completion and content. The
         // second one cannot be opened, which puts a null title into the list and a marker on the
         // parent.
         records::TaskSummary done = open;
         done.id = "s2";
         done.is_completed = true;
         done.encrypted_content = seal(task_json("x"), other_key(), aad("task", "s2"));
         t.subtasks = {open, done};
       })},
      {"shared without its ring", with(sealed_task("x"), [](auto& t) {
         t.resource_id = "r1";
         t.resource_kind = ResourceKind::Task;
         t.encrypted_content = seal_v3(task_json("Shared"), filled_key(0x51), aad("task", "t1"), 1);
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewKeys keys = new_view_keys();
    // The task is opened once here and the result serves both direct writers below, while
    // task_view opens the record by itself. That keeps the two sides of the comparison apart.
    const OpenedTask opened = open_task(c.task, account_key(), keys);
    const json view = task_view(c.task, account_key(), keys);
    // The printed rule holds on both: DEL, C1 and bidi controls escaped as C0 ones are.
    if (std::string_view(c.name) == "escapes and unicode") {
      // The doubled backslashes look for the escape sequences as text in the output, not for the
      // characters they stand for. This is checked on its own because two writers that both left
      // them raw would still agree.
      EXPECT_NE(render_json_compact(view).find("\\u0085 \\u202e \\u2069"), std::string::npos);
    }
    // Indentation depends on the depth, so the bytes are compared at several of them and not only
    // at the top level.
    for (const int depth : {-1, 0, 1, 3}) {
      std::string general;
      append_json_pretty(general, view, depth);
      std::string straight;
      append_task_view_json(straight, c.task, opened, depth);
      EXPECT_EQ(straight, general) << "depth " << depth;
    }
    // The text row is built from the record on one side and from the finished JSON on the other,
    // and has to match as well.
    EXPECT_EQ(format_task_line(task_line_parts(c.task, opened)), task_line(view));
  }
}

// A listing opens each project's sealed name once; a task whose project name
// differs from the one kept (another blob, another resource) is opened anew.
TEST(TaskViewWriting, OpenerKeepsProjectNamesApart) {
  auto ops = sealed_task("a", "t1");
  ops.project_encrypted_content = seal(named("Ops"), account_key(), aad("project", "p1"));
  auto renamed = sealed_task("b", "t2");
  // Same project id and same key as the first task but another blob, so a name kept by project id
  // alone would come out as "Ops" here.
  renamed.project_encrypted_content = seal(named("Ops 2"), account_key(), aad("project", "p1"));
  auto unreadable = sealed_task("c", "t3");
  // The same name under a key that does not open it. A name kept from the first task must not
  // cover up this failure.
  unreadable.project_encrypted_content = seal(named("Ops"), other_key(), aad("project", "p1"));
  auto home = sealed_task("d", "t4");
  home.project_id = "p2";
  home.project_encrypted_content = seal(named("Home"), account_key(), aad("project", "p2"));
  const ViewKeys keys = new_view_keys();
  // One opener serves the whole loop, so whatever it keeps from one task is there when the next
  // one is opened.
  TaskOpener opener(account_key(), keys);
  // The first and the unreadable task come round again at the end, after other names have been
  // opened in between. The readable name must return unchanged, and the failed one must still be
  // reported the second time.
  for (const auto* task : {&ops, &renamed, &unreadable, &home, &ops, &unreadable}) {
    SCOPED_TRACE(task->id);
    // The expected side starts afresh for each task and keeps nothing, so a difference can only
    // come from what the opener held.
    EXPECT_EQ(task_view(*task, opener.open(*task)), task_view(*task, account_key(), keys));
  }
}

}  // namespace
}  // namespace korvella::core::view
