/*
 * Turns a ciphertext backup into create requests and posts them one after another. A fixed plan
 * ties each list of the document to a path, the keys to copy and at most one addition to the body.
 * restore_rows walks that plan and builds the bodies before the first request goes out;
 * restore_backup then sends them over one token session. A list that is missing or has the wrong
 * shape adds no rows, while an odd row inside a good list still gets a body and is posted.
 */
#include "core/portability/restore_backup.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "endpoints/free_json.hpp"
#include "endpoints/habits.hpp"
#include "session/token_session.hpp"

namespace korvella::core::portability {
namespace {

using Keys = std::span<const std::string_view>;

constexpr std::array<std::string_view, 2> k_label_keys = {"id", "encryptedContent"};
constexpr std::array<std::string_view, 2> k_project_keys = {"id", "encryptedContent"};
constexpr std::array<std::string_view, 4> k_category_keys = {"id", "encryptedContent", "colorToken",
                                                             "sortOrder"};
// "isActive" is not copied into the body: archived_habit_id reads it from the row, and a second
// call puts that state back.
constexpr std::array<std::string_view, 11> k_habit_keys = {
    "id",          "encryptedContent", "habitCategoryId", "cadence",      "targetCompletionsPerWeek",
    "goalType",    "goalComparison",   "targetValue",     "scheduleType", "scheduledDaysMask",
    "intervalDays"};
// Labels are not among these keys because the row holds them as "labelDetails" objects, which
// collect_label_ids turns into the body's "labelIds".
constexpr std::array<std::string_view, 14> k_task_keys = {"id",
                                                          "encryptedContent",
                                                          "parentTaskId",
                                                          "dueAt",
                                                          "durationMinutes",
                                                          "projectId",
                                                          "projectSectionId",
                                                          "priority",
                                                          "recurrenceFrequency",
                                                          "recurrenceInterval",
                                                          "recurrenceDaysMask",
                                                          "recurrenceEndsOn",
                                                          "recurrenceCount",
                                                          "recurrenceSeriesId"};
constexpr std::array<std::string_view, 11> k_block_keys = {"id",
                                                           "encryptedContent",
                                                           "taskId",
                                                           "startsAt",
                                                           "endsAt",
                                                           "recurrenceFrequency",
                                                           "recurrenceInterval",
                                                           "recurrenceDaysMask",
                                                           "recurrenceEndsOn",
                                                           "recurrenceCount",
                                                           "recurrenceSeriesId"};

// What a kind's body needs beyond its copied keys; row_body has one case for each value.
enum class Extra { none, sections, checklist, labels, soft_conflict };

// The id of a habit row the backup holds as archived; nothing for any other row.
std::optional<std::string> archived_habit_id(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  const auto active = row.find("isActive");
  const auto id = row.find("id");
  // Only a JSON false counts as archived: null, 0 or the text "false" differs from it in type, so
  // such a row is restored without the archive step. An id that is not a text is refused here too,
  // since get<std::string> would throw on it.
  if (active == row.end() || *active != false || id == row.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// Both views point at data that lives as long as the program, the literals in plan() and the key
// arrays above, so a Kind can be copied freely.
struct Kind {
  std::string_view path;
  Keys keys;
  Extra extra;
};

// Gives a pointer into the document, not a copy, so the document must outlive its use. Null stands
// for a list that is not there or is not an array; an empty array still comes back as a pointer
// and simply yields no rows.
const nlohmann::json* rows_of(const nlohmann::json& document, std::string_view key, bool inside_window) {
  if (!document.is_object()) return nullptr;
  const auto found = document.find(key);
  if (found == document.end()) return nullptr;
  const nlohmann::json* rows = &*found;
  // The calendar entry is an object with its rows one step down: {"calendar": {"blocks": [...]}}
  // gives the inner array.
  if (inside_window) {
    if (!rows->is_object()) return nullptr;
    const auto blocks = rows->find("blocks");
    if (blocks == rows->end()) return nullptr;
    rows = &*blocks;
  }
  return rows->is_array() ? rows : nullptr;
}

struct Plan {
  std::string_view document_key;
  bool inside_window;
  Kind kind;
};

// The order of the entries is the posting order, and it follows the references between rows:
// habits name a category, tasks name projects and labels, and blocks name a task. Moving an entry
// ahead of one it refers to would send ids the service has not been given yet.
const std::array<Plan, 6>& plan() {
  static const std::array<Plan, 6> plans = {{
      {"labels", false, {"/api/labels/", k_label_keys, Extra::none}},
      {"projects", false, {"/api/projects/", k_project_keys, Extra::sections}},
      {"categories", false, {"/api/habits/categories", k_category_keys, Extra::none}},
      {"habits", false, {"/api/habits/", k_habit_keys, Extra::checklist}},
      {"tasks", false, {"/api/tasks/", k_task_keys, Extra::labels}},
      {"calendar", true, {"/api/calendar/blocks", k_block_keys, Extra::soft_conflict}},
  }};
  return plans;
}

// Builds one request body: the copied keys first, then the kind's addition. An empty list leaves
// its key out altogether instead of sending []. A block gets its flag whatever the row holds, so
// even a row that is not an object gives {"allowSoftConflict": true}.
nlohmann::json row_body(const nlohmann::json& row, const Kind& kind) {
  nlohmann::json body = pick_row_fields(row, kind.keys);
  switch (kind.extra) {
    case Extra::sections:
      if (auto items = pick_sealed_items(row, "sections"); !items.empty())
        body["encryptedSections"] = std::move(items);
      break;
    case Extra::checklist:
      if (auto items = pick_sealed_items(row, "checklistItems"); !items.empty())
        body["encryptedChecklistItems"] = std::move(items);
      break;
    case Extra::labels:
      if (auto ids = collect_label_ids(row); !ids.empty()) body["labelIds"] = std::move(ids);
      break;
    case Extra::soft_conflict:
      body["allowSoftConflict"] = true;
      break;
    case Extra::none:
      break;
  }
  return body;
}

}  // namespace

// The body starts as an explicit object because a default nlohmann value would be null. With the
// task keys, {"id": "a", "dueAt": null, "other": 1} gives {"id": "a"}: the null and the unlisted
// key both drop out.
nlohmann::json pick_row_fields(const nlohmann::json& row, std::span<const std::string_view> keys) {
  nlohmann::json body = nlohmann::json::object();
  if (!row.is_object()) return body;
  for (const std::string_view key : keys) {
    const auto value = row.find(key);
    if (value != row.end() && !value->is_null()) body[std::string(key)] = *value;
  }
  return body;
}

nlohmann::json pick_sealed_items(const nlohmann::json& row, std::string_view key) {
  static constexpr std::array<std::string_view, 2> k_item_keys = {"id", "encryptedContent"};
  nlohmann::json items = nlohmann::json::array();
  if (!row.is_object()) return items;
  const auto list = row.find(key);
  if (list == row.end() || !list->is_array()) return items;
  // Each element keeps its place: one that is not an object becomes {} and is not skipped, so the
  // result is as long as the list.
  for (const nlohmann::json& element : *list) items.push_back(pick_row_fields(element, k_item_keys));
  return items;
}

nlohmann::json collect_label_ids(const nlohmann::json& row) {
  nlohmann::json ids = nlohmann::json::array();
  if (!row.is_object()) return ids;
  const auto details = row.find("labelDetails");
  if (details == row.end() || !details->is_array()) return ids;
  for (const nlohmann::json& detail : *details) {
    if (!detail.is_object()) continue;
    const auto id = detail.find("id");
    // Elements without an "id" are skipped here, unlike in pick_sealed_items, and the id is copied
    // whatever its type: [{"id": "a"}, {"name": "b"}, 3] gives ["a"].
    if (id != detail.end()) ids.push_back(*id);
  }
  return ids;
}

// Uses the same plan and the same rows_of as restore_rows but builds no bodies, so for one
// document the count equals the number of rows posted, and also restored plus failed afterwards.
std::uint64_t count_restore_rows(const nlohmann::json& document) {
  std::uint64_t count = 0;
  for (const Plan& p : plan()) {
    if (const nlohmann::json* rows = rows_of(document, p.document_key, p.inside_window))
      count += rows->size();
  }
  return count;
}

// The bodies and archive ids are copies and the paths point at literals, so the result does not
// depend on the document staying alive.
std::vector<RestoreRow> restore_rows(const nlohmann::json& document) {
  std::vector<RestoreRow> rows;
  for (const Plan& p : plan()) {
    const nlohmann::json* list = rows_of(document, p.document_key, p.inside_window);
    if (list == nullptr) continue;
    for (const nlohmann::json& row : *list) {
      RestoreRow restore{p.kind.path, row_body(row, p.kind)};
      if (p.document_key == "habits") restore.archive_habit_id = archived_habit_id(row);
      rows.push_back(std::move(restore));
    }
  }
  return rows;
}

RestoreCounters restore_backup(session::Session& session, const nlohmann::json& document) {
  RestoreCounters counters;
  session::TokenSessionOf tokens(session);
  for (const RestoreRow& row : restore_rows(document)) {
    // The endpoint layer refreshes the token once and repeats after a 401.
    const bool created = endpoints::post_json_value(tokens, row.path, row.body).has_value();
    // The && keeps a habit whose create failed from being archived. A row with no archive id needs
    // the create alone.
    const bool restored =
        created && (!row.archive_habit_id || endpoints::archive_habit(tokens, *row.archive_habit_id).has_value());
    // The conditional picks the counter itself, not a copy of its value, so each row raises
    // exactly one of the two.
    ++(restored ? counters.restored : counters.failed);
  }
  return counters;
}

}  // namespace korvella::core::portability
