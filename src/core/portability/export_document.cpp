/*
 * Reads a whole account through the session and builds one document from it, either with the
 * records as the service sent them or with each record opened into a view. Both builders add the
 * format and mode, then read the listings one after another and return the first read error, so no
 * partly filled document leaves them. The plaintext build counts its records and the undecryptable
 * ones as it goes, while the ciphertext build leaves both counts at zero. The same count can be
 * taken again from a parsed document.
 */
#include "core/portability/export_document.hpp"

#include "core/portability/record_text.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/calendars/calendar_listings.hpp"
#include "core/content_views.hpp"
#include "core/habits/habit_listings.hpp"
#include "core/tasks/task_listing.hpp"
#include "core/view/task_views.hpp"
#include "endpoints/free_json.hpp"
#include "endpoints/task_listing.hpp"
#include "json/record.hpp"
#include "session/token_session.hpp"

namespace korvella::core::portability {
namespace {

// Wide enough for any block a person keeps; the same window in both modes.
constexpr std::string_view k_window_start = "2000-01-01";
constexpr std::string_view k_window_end = "2100-01-01";

// Each task as the service sent it, written as an element of the document as
// its page is read; its id is what the paging de-duplicates by.
Result<std::vector<RecordText>> decode_raw_tasks(std::string_view text) {
  return json::decode_json<std::vector<RecordText>>(text);
}

Result<void> add_raw_tasks(api::TokenSession& tokens, DocumentText& document) {
  TRY_ASSIGN(std::vector<RecordText> tasks,
             endpoints::list_all_tasks<RecordText>(tokens, &decode_raw_tasks,
                                                   [](const RecordText&, const RecordText&) { return false; }));
  std::vector<std::string> elements;
  elements.reserve(tasks.size());
  // The texts are moved, not copied, so the tasks are not held in memory twice.
  for (RecordText& task : tasks) elements.push_back(std::move(task.text));
  document.add_array("tasks", std::move(elements));
  return {};
}

Result<void> add_raw_listing(api::TokenSession& tokens, DocumentText& document, std::string key,
                             std::string_view path) {
  // The parsed tree lives only for this call: add_value renders it at once, so the listings are
  // not all held as trees together.
  TRY_ASSIGN(const nlohmann::json value, endpoints::get_json_value(tokens, path));
  document.add_value(std::move(key), value);
  return {};
}

void count_views(IntegrityCounts& counts, const std::vector<nlohmann::json>& views) {
  for (const nlohmann::json& view : views) {
    // Counted before the marker is looked for, so marked views are part of the total: three views
    // with one marked give 3 and 1.
    ++counts.content_records;
    if (view.is_object() && view.contains("__undecryptable")) ++counts.undecryptable;
  }
}

void add_views(ExportDocument& document, std::string key, const std::vector<nlohmann::json>& views) {
  count_views(document.counts, views);
  std::vector<std::string> elements;
  elements.reserve(views.size());
  // A view that cannot be rendered becomes null and its reason is noted in document.text. The
  // build still succeeds; the failure surfaces when the document is to be written.
  for (const nlohmann::json& view : views) elements.push_back(element_json(document.text, view));
  document.text.add_array(std::move(key), std::move(elements));
}

}  // namespace

Result<ExportDocument> build_ciphertext_export(session::Session& session) {
  session::TokenSessionOf tokens(session);
  ExportDocument document;
  document.text.add_value("format", k_export_format);
  document.text.add_value("mode", "ciphertext");
  TRY(add_raw_tasks(tokens, document.text));
  TRY(add_raw_listing(tokens, document.text, "projects", "/api/projects/"));
  TRY(add_raw_listing(tokens, document.text, "labels", "/api/labels/"));
  TRY(add_raw_listing(tokens, document.text, "habits", "/api/habits/?include=all&includeArchived=true"));
  TRY(add_raw_listing(tokens, document.text, "categories", "/api/habits/categories"));
  TRY(add_raw_listing(tokens, document.text, "calendars", "/api/calendars?includeArchived=true"));
  // The dates repeat k_window_start and k_window_end by hand; change them together, or the two
  // modes cover different windows.
  TRY(add_raw_listing(tokens, document.text, "calendar", "/api/calendar/blocks?start=2000-01-01&end=2100-01-01"));
  return document;
}

Result<ExportDocument> build_plaintext_export(session::Session& session) {
  // A copy of the data key, wiped when the build ends, whatever the session does meanwhile.
  const SecretBytes dek(session.dek);
  ExportDocument document;
  document.text.add_value("format", k_export_format);
  document.text.add_value("mode", "plaintext");
  // Tasks are the many: each is written as its view would be, straight from
  // its record, and only its text is kept.
  tasks::TaskListQuery every_task;
  // A backup needs the closed tasks as well as the open ones.
  every_task.include_closed = true;
  std::vector<std::string> task_elements;
  TRY(tasks::for_each_listed_opened_task(
      session, dek, every_task, [&](const records::Task& task, view::OpenedTask&& opened) {
        ++document.counts.content_records;
        // Taken from the opening status, as there is no JSON view here in which to find the
        // marker. A task adds one however many entries its status lists.
        if (!opened.status.undecryptable().empty()) ++document.counts.undecryptable;
        std::string& element = task_elements.emplace_back();
        // Depth 0 is what add_array expects; the indent to depth 2 is added when the document is
        // written.
        view::append_task_view_json(element, task, opened, 0);
        // Gives back the spare capacity left by appending, which would otherwise be held for each
        // task until the document is gone.
        element.shrink_to_fit();
      }));
  document.text.add_array("tasks", std::move(task_elements));
  TRY_ASSIGN(const std::vector<nlohmann::json> projects, list_project_views(session, dek));
  add_views(document, "projects", projects);
  TRY_ASSIGN(const std::vector<nlohmann::json> labels, list_label_views(session, dek));
  add_views(document, "labels", labels);
  TRY_ASSIGN(const std::vector<nlohmann::json> habits,
             habits::list_habit_views(session, dek, {.week_start = std::nullopt, .include_archived = true}));
  add_views(document, "habits", habits);
  TRY_ASSIGN(const std::vector<nlohmann::json> categories, habits::list_habit_category_views(session, dek, false));
  add_views(document, "categories", categories);
  TRY_ASSIGN(const std::vector<nlohmann::json> calendars, calendars::list_calendar_views(session, dek, true, false));
  add_views(document, "calendars", calendars);
  TRY_ASSIGN(
      const std::vector<nlohmann::json> blocks,
      calendars::list_calendar_block_views(session, dek, {.start = k_window_start, .end = k_window_end}));
  add_views(document, "calendar", blocks);
  return document;
}

IntegrityCounts count_undecryptable(const nlohmann::json& document) {
  IntegrityCounts counts;
  if (!document.is_object()) return counts;
  // A listing added to the builders must also be named in k_listing_keys, or its records are
  // missing from this count.
  for (const std::string_view key : k_listing_keys) {
    const auto listing = document.find(key);
    // A listing that is absent or not an array is passed over, not treated as an error.
    if (listing == document.end() || !listing->is_array()) continue;
    for (const nlohmann::json& record : *listing) {
      ++counts.content_records;
      // The presence of the key decides, not its value. With "tasks" holding one plain and one
      // marked record and "labels" holding a number, the result is 2 records, 1 undecryptable.
      if (record.is_object() && record.contains("__undecryptable")) ++counts.undecryptable;
    }
  }
  return counts;
}

}  // namespace korvella::core::portability
