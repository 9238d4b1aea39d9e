/*
 * Recreates the records of a plaintext export by walking its listings and issuing one create per
 * element. Each create goes through a common step that counts it or notes a labelled failure, so
 * one refused record does not stop the rest. Elements without their required texts are skipped and
 * appear in neither figure. Projects must run before tasks, because they fill the map of old to
 * new project ids that tasks read. Nothing here looks for records that already exist, so a second
 * run issues the same creates again. Checking the export's mode is a separate call left to the
 * caller.
 */
#include "core/portability/import_export.hpp"

#include <fmt/format.h>

#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/calendars/calendar_blocks.hpp"
#include "core/calendars/calendars.hpp"
#include "core/habits/habit_categories.hpp"
#include "core/habits/habits.hpp"
#include "core/labels/personal_labels.hpp"
#include "core/projects/create_project.hpp"
#include "core/tasks/create_task.hpp"

namespace korvella::core::portability {
namespace {

// A calendar without sealed content shows this name; it is not a name to copy.
constexpr std::string_view k_untitled_calendar = "Untitled";

// A failure names its record by the file's text, cut as every long text in a
// message is: a title of megabytes is not echoed whole.
constexpr std::size_t k_label_chars = 400;

std::string failure_label(std::string_view kind, std::string_view name) {
  return fmt::format("{} '{}'", kind, truncate_with_ellipsis(name, k_label_chars));
}

// A value of another type reads as absent, so a malformed optional field is dropped and does not
// stop the import. nlohmann's find gives end() on anything but an object, so a stray number in a
// listing ends up skipped as well.
std::optional<std::string> text_of(const nlohmann::json& element, std::string_view key) {
  const auto found = element.find(key);
  if (found == element.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<SecretString> secret_text_of(const nlohmann::json& element, std::string_view key) {
  const auto found = element.find(key);
  if (found == element.end() || !found->is_string()) return std::nullopt;
  // get_ref names the string inside the tree, where get would first make a plain std::string of
  // the secret.
  return SecretString(found->get_ref<const std::string&>());
}

// Only a JSON true or false counts; 1 or "true" reads as absent.
std::optional<bool> flag_of(const nlohmann::json& element, std::string_view key) {
  const auto found = element.find(key);
  if (found == element.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

// Returns a reference into the document, which must outlive the loop over it. The static empty
// array gives a missing or mistyped listing something to refer to, so callers loop zero times
// without a special case.
const nlohmann::json& elements_of(const nlohmann::json& document, std::string_view key) {
  static const nlohmann::json none = nlohmann::json::array();
  const auto found = document.find(key);
  return found != document.end() && found->is_array() ? *found : none;
}

// What one kind does with an element that has its required texts: create it,
// answering the outcome or the error.
class Importer {
 public:
  // Holds the session by reference and the key as a view, so both must stay alive as long as the
  // importer.
  Importer(session::Session& session, ByteView dek, bool dry_run)
      : m_session(session), m_dek(dek), m_dry_run(dry_run) {}

  const ImportReport& report() const { return m_report; }

  void projects(const nlohmann::json& document) {
    for (const nlohmann::json& element : elements_of(document, "projects")) {
      auto name = secret_text_of(element, "name");
      if (!name) continue;
      // The label is made before the name is moved into the new record; afterwards there would be
      // no text left to name a failure by. The methods below keep the same order.
      const std::string label = failure_label("project", name->view());
      projects::NewProject project{.name = std::move(*name),
                                   .description = secret_text_of(element, "description")};
      const auto created =
          attempt(label, [&] { return projects::create_project(m_session, m_dek, project); });
      // Tasks follow their project: the old id maps to the project just made.
      const auto old_id = text_of(element, "id");
      // In a dry run or after a failed create there is no created record, so no mapping is stored.
      // Otherwise, a project exported as "p1" and recreated as "p9" makes a task with projectId
      // "p1" go out with "p9".
      if (created && old_id) {
        if (const auto new_id = text_of(*created, "id")) m_project_ids[*old_id] = *new_id;
      }
    }
  }

  void labels(const nlohmann::json& document) {
    for (const nlohmann::json& element : elements_of(document, "labels")) {
      auto name = secret_text_of(element, "name");
      if (!name) continue;
      attempt(failure_label("label", name->view()),
              [&] { return labels::create_label(m_session, m_dek, *name); });
    }
  }

  void categories(const nlohmann::json& document) {
    for (const nlohmann::json& element : elements_of(document, "categories")) {
      auto name = secret_text_of(element, "name");
      if (!name) continue;
      const std::string label = failure_label("category", name->view());
      habits::NewHabitCategory category{.name = std::move(*name),
                                        .icon_key = secret_text_of(element, "iconKey"),
                                        .color_token = text_of(element, "colorToken"),
                                        .sort_order = import_sort_order(element)};
      attempt(label, [&] { return habits::create_habit_category(m_session, m_dek, category); });
    }
  }

  void calendars(const nlohmann::json& document) {
    for (const nlohmann::json& element : elements_of(document, "calendars")) {
      auto name = secret_text_of(element, "name");
      // Passed over before attempt, so such a calendar counts neither as imported nor as failed.
      if (!name || name->view() == k_untitled_calendar) continue;
      const std::string label = failure_label("calendar", name->view());
      calendars::NewCalendar calendar{.name = std::move(*name),
                                      .color_token = text_of(element, "colorToken"),
                                      .is_visible = flag_of(element, "isVisible"),
                                      .sort_order = import_sort_order(element),
                                      .kind = text_of(element, "kind")};
      attempt(label, [&] { return calendars::create_calendar(m_session, m_dek, calendar); });
    }
  }

  void habits(const nlohmann::json& document) {
    for (const nlohmann::json& element : elements_of(document, "habits")) {
      auto name = secret_text_of(element, "name");
      if (!name) continue;
      const std::string label = failure_label("habit", name->view());
      habits::NewHabit habit;
      habit.name = std::move(*name);
      habit.description = secret_text_of(element, "description");
      habit.unit = secret_text_of(element, "unit");
      habit.metadata.cadence = text_of(element, "cadence");
      habit.metadata.goal_type = text_of(element, "goalType");
      habit.metadata.schedule_type = text_of(element, "scheduleType");
      attempt(label, [&] { return habits::create_habit(m_session, m_dek, habit); });
    }
  }

  void tasks(const nlohmann::json& document) {
    for (const nlohmann::json& element : elements_of(document, "tasks")) {
      auto title = secret_text_of(element, "title");
      if (!title) continue;
      const std::string label = failure_label("task", title->view());
      tasks::CreateTaskArgs task;
      task.title = std::move(*title);
      task.details = secret_text_of(element, "details");
      task.due_at = text_of(element, "dueAt");
      task.priority = text_of(element, "priority");
      task.is_blocked = flag_of(element, "isBlocked");
      if (const auto old_project = text_of(element, "projectId")) {
        const auto mapped = m_project_ids.find(*old_project);
        // With no mapping the task is still created, only without a project; the old id is not
        // sent, since it names a record of the exported account.
        if (mapped != m_project_ids.end()) task.project_id = mapped->second;
      }
      attempt(label, [&] { return tasks::create_task(m_session, m_dek, task); });
    }
  }

  void blocks(const nlohmann::json& document) {
    for (const nlohmann::json& element : elements_of(document, "calendar")) {
      auto title = secret_text_of(element, "title");
      auto starts = text_of(element, "startsAt");
      auto ends = text_of(element, "endsAt");
      // All three texts are required: a block with a title but no start or end cannot be placed in
      // time and is skipped.
      if (!title || !starts || !ends) continue;
      const std::string label = failure_label("calendar block", title->view());
      calendars::NewCalendarBlock block;
      block.content.title = std::move(*title);
      block.content.location = secret_text_of(element, "location");
      block.content.description = secret_text_of(element, "description");
      block.timing.starts_at = std::move(*starts);
      block.timing.ends_at = std::move(*ends);
      // attempt counts a conflict report as imported on the strength of this flag, so the two must
      // change together.
      block.timing.allow_soft_conflict = true;
      attempt(label, [&] { return calendars::create_calendar_block(m_session, m_dek, block); });
    }
  }

 private:
  // Runs one create (or, in a dry run, only counts it). Answers the created
  // record when there is one.
  template <class Create>
  std::optional<nlohmann::json> attempt(const std::string& label, Create create) {
    // A dry run counts what would be tried, not what would succeed. If 2 of 10 named elements
    // would be refused, it reports 10 imported, while the real run reports 8 and two failures.
    if (m_dry_run) {
      ++m_report.imported;
      return std::nullopt;
    }
    Result<OpOutcome> outcome = create();
    if (!outcome) {
      // The error is noted and the loop in the caller goes on with the next element.
      m_report.failures.push_back(fmt::format("{}: {}", label, outcome.error().display()));
      return std::nullopt;
    }
    // A calendar conflict report counts as imported as well: soft conflicts
    // are allowed, so the service kept the block.
    ++m_report.imported;
    // Only an applied outcome that holds an object is handed back. Projects read the new id from
    // it; the other kinds ignore the answer.
    if (outcome->kind() != OpOutcome::Kind::Applied || !outcome->value().is_object()) return std::nullopt;
    return outcome->value();
  }

  session::Session& m_session;
  ByteView m_dek;
  bool m_dry_run;
  ImportReport m_report;
  // Old project id to new one. If an old id occurs twice, the project created last wins.
  std::map<std::string, std::string> m_project_ids;
};

}  // namespace

Result<void> check_plaintext_export(const nlohmann::json& document) {
  // is_object has to come first, because nlohmann's value() throws on anything else. A missing
  // mode becomes null, which differs from "plaintext" and is refused like a wrong one.
  if (!document.is_object() || document.value("mode", nlohmann::json()) != "plaintext") {
    return std::unexpected(
        CliError::config("import expects a --plaintext export; restore a ciphertext backup with `maint "
                         "restore` (which preserves "
                         "record ids), not import"));
  }
  return {};
}

std::optional<std::int32_t> import_sort_order(const nlohmann::json& element) {
  const auto found = element.find("sortOrder");
  if (found == element.end()) return std::nullopt;
  // Tested before is_number_integer, which is also true for unsigned numbers. Read as int64,
  // 18446744073709551615 would turn into -1 and pass the range check below.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    // 2147483647 is kept and 2147483648 is dropped: an order that does not fit is left out, not
    // clamped.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  // Fractions land here, 1.0 included, as do null and strings; the record is then created without
  // a sort order.
  return std::nullopt;
}

ImportReport import_plaintext_export(session::Session& session, ByteView dek, const nlohmann::json& document,
                                     bool dry_run) {
  Importer importer(session, dek, dry_run);
  // Anything but an object gives an empty report. Only projects before tasks matters to the
  // result; the other steps share nothing but the report, where their order decides the order of
  // the failures.
  if (document.is_object()) {
    importer.projects(document);
    importer.labels(document);
    importer.categories(document);
    importer.calendars(document);
    importer.habits(document);
    importer.tasks(document);
    importer.blocks(document);
  }
  return importer.report();
}

}  // namespace korvella::core::portability
