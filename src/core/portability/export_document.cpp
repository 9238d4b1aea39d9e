#include "core/portability/export_document.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/calendars/calendar_listings.hpp"
#include "core/content_views.hpp"
#include "core/habits/habit_listings.hpp"
#include "core/tasks/task_listing.hpp"
#include "endpoints/free_json.hpp"
#include "endpoints/task_listing.hpp"
#include "json/record.hpp"
#include "session/token_session.hpp"

namespace korvella::core::portability {
namespace {

// Wide enough for any block a person keeps; the same window in both modes.
constexpr std::string_view k_window_start = "2000-01-01";
constexpr std::string_view k_window_end = "2100-01-01";

nlohmann::json array_of(std::vector<nlohmann::json>&& views) {
  nlohmann::json array = nlohmann::json::array();
  array.get_ref<nlohmann::json::array_t&>() = std::move(views);
  return array;
}

// A task as the service sent it, with the id the paging de-duplicates by.
struct RawTask {
  std::string id;
  nlohmann::json record;
};

Result<std::vector<RawTask>> decode_raw_tasks(std::string_view text) {
  TRY_ASSIGN(std::vector<nlohmann::json> records, json::decode_json<std::vector<nlohmann::json>>(text));
  std::vector<RawTask> tasks;
  tasks.reserve(records.size());
  for (nlohmann::json& record : records) {
    const auto id = record.is_object() ? record.find("id") : record.end();
    std::string key = id != record.end() && id->is_string() ? id->get<std::string>() : std::string();
    tasks.push_back({std::move(key), std::move(record)});
  }
  return tasks;
}

Result<nlohmann::json> every_raw_task(api::TokenSession& tokens) {
  TRY_ASSIGN(std::vector<RawTask> tasks,
             endpoints::list_all_tasks<RawTask>(tokens, &decode_raw_tasks,
                                                [](const RawTask&, const RawTask&) { return false; }));
  nlohmann::json array = nlohmann::json::array();
  auto& elements = array.get_ref<nlohmann::json::array_t&>();
  elements.reserve(tasks.size());
  for (RawTask& task : tasks) elements.push_back(std::move(task.record));
  return array;
}

}  // namespace

Result<nlohmann::json> build_ciphertext_export(session::Session& session) {
  session::TokenSessionOf tokens(session);
  nlohmann::json document = {{"format", k_export_format}, {"mode", "ciphertext"}};
  TRY_ASSIGN(document["tasks"], every_raw_task(tokens));
  TRY_ASSIGN(document["projects"], endpoints::get_json_value(tokens, "/api/projects/"));
  TRY_ASSIGN(document["labels"], endpoints::get_json_value(tokens, "/api/labels/"));
  TRY_ASSIGN(document["habits"],
             endpoints::get_json_value(tokens, "/api/habits/?include=all&includeArchived=true"));
  TRY_ASSIGN(document["categories"], endpoints::get_json_value(tokens, "/api/habits/categories"));
  TRY_ASSIGN(document["calendars"], endpoints::get_json_value(tokens, "/api/calendars?includeArchived=true"));
  TRY_ASSIGN(document["calendar"],
             endpoints::get_json_value(tokens, "/api/calendar/blocks?start=2000-01-01&end=2100-01-01"));
  return document;
}

Result<nlohmann::json> build_plaintext_export(session::Session& session) {
  // A copy of the data key, wiped when the build ends, whatever the session does meanwhile.
  const SecretBytes dek(session.dek);
  tasks::TaskListQuery every_task;
  every_task.include_closed = true;
  TRY_ASSIGN(tasks::TaskListing tasks, tasks::list_tasks(session, dek, every_task));
  TRY_ASSIGN(std::vector<nlohmann::json> projects, list_project_views(session, dek));
  TRY_ASSIGN(std::vector<nlohmann::json> labels, list_label_views(session, dek));
  TRY_ASSIGN(std::vector<nlohmann::json> habits,
             habits::list_habit_views(session, dek, {.week_start = std::nullopt, .include_archived = true}));
  TRY_ASSIGN(std::vector<nlohmann::json> categories, habits::list_habit_category_views(session, dek, false));
  TRY_ASSIGN(std::vector<nlohmann::json> calendars,
             calendars::list_calendar_views(session, dek, true, false));
  TRY_ASSIGN(
      std::vector<nlohmann::json> blocks,
      calendars::list_calendar_block_views(session, dek, {.start = k_window_start, .end = k_window_end}));
  return nlohmann::json{
      {"format", k_export_format},
      {"mode", "plaintext"},
      {"tasks", array_of(std::move(tasks.views))},
      {"projects", array_of(std::move(projects))},
      {"labels", array_of(std::move(labels))},
      {"habits", array_of(std::move(habits))},
      {"categories", array_of(std::move(categories))},
      {"calendars", array_of(std::move(calendars))},
      {"calendar", array_of(std::move(blocks))},
  };
}

IntegrityCounts count_undecryptable(const nlohmann::json& document) {
  IntegrityCounts counts;
  if (!document.is_object()) return counts;
  for (const std::string_view key : k_listing_keys) {
    const auto listing = document.find(key);
    if (listing == document.end() || !listing->is_array()) continue;
    for (const nlohmann::json& record : *listing) {
      ++counts.content_records;
      if (record.is_object() && record.contains("__undecryptable")) ++counts.undecryptable;
    }
  }
  return counts;
}

}  // namespace korvella::core::portability
