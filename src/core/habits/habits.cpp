/*
 * Creates, edits, archives and deletes habits, sealing personal text before a request leaves and
 * opening the service's answer for the returned view. Create and update share one path: content is
 * sealed under the habit's id, checklist items under their own ids, and the given settings are
 * laid over a base. Update has to read the habit first, since whatever the caller leaves out comes
 * from the stored document and the current settings. The other operations work from the id alone.
 * Apart from create, each operation stops before its write when `apply` is false.
 */
#include "core/habits/habits.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/habits/active_habits.hpp"
#include "core/nameless_update.hpp"
#include "core/view/json_values.hpp"
#include "core/view/personal_views.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/habits.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::habits {
namespace {

// The id is part of the authenticated data, so the text opens only for a reader who supplies the
// same id.
Result<std::string> seal_habit_content(const records::HabitContent& content, ByteView dek,
                                       std::string_view habit_id) {
  TRY_ASSIGN(std::string sealed,
             records::seal_content(content, dek, crypto::content_aad(crypto::kind::habit, habit_id)));
  return sealed;
}

// Each item sealed under its own id (a new one where none is given), in order.
Result<std::vector<endpoints::SealedEntry>> seal_checklist(const std::vector<ChecklistItemInput>& items,
                                                           ByteView dek) {
  std::vector<endpoints::SealedEntry> sealed;
  sealed.reserve(items.size());
  for (const ChecklistItemInput& item : items) {
    // The id has to be settled before sealing because the text is bound to it. It is moved into
    // the entry only after that binding is built.
    std::string id = item.id ? *item.id : crypto::new_uuid_v7();
    // One item that fails to seal ends the whole call, so a shortened checklist is never returned.
    TRY_ASSIGN(std::string text,
               records::seal_content(records::ChecklistItemContent{item.text}, dek,
                                     crypto::content_aad(crypto::kind::habit_checklist_item, id)));
    sealed.push_back({std::move(id), std::move(text)});
  }
  return sealed;
}

// The given metadata over the settings' own values (the defaults of a new
// habit, or the habit's current settings).
void apply_metadata(endpoints::HabitSettings& settings, const HabitMetadata& given) {
  // Only a present value overwrites, so a setting can be replaced here but not cleared. A habit
  // with `interval_days` 3 and a change giving only cadence "Daily" still has 3 afterwards.
  if (given.category_id) settings.habit_category_id = given.category_id;
  if (given.cadence) settings.cadence = *given.cadence;
  if (given.target_completions_per_week) settings.target_completions_per_week = *given.target_completions_per_week;
  if (given.goal_type) settings.goal_type = *given.goal_type;
  if (given.goal_comparison) settings.goal_comparison = *given.goal_comparison;
  if (given.target_value) settings.target_value = given.target_value;
  if (given.schedule_type) settings.schedule_type = given.schedule_type;
  if (given.scheduled_days_mask) settings.scheduled_days_mask = given.scheduled_days_mask;
  if (given.interval_days) settings.interval_days = given.interval_days;
}

// Copies the plaintext settings into the request's shape and leaves the sealed fields for
// update_habit to fill. A setting not copied here would go out with its default whenever a change
// does not mention it.
endpoints::HabitSettings current_settings(const records::Habit& habit) {
  endpoints::HabitSettings settings;
  settings.habit_category_id = habit.habit_category_id;
  settings.cadence = habit.cadence;
  settings.target_completions_per_week = habit.target_completions_per_week;
  settings.goal_type = habit.goal_type;
  settings.goal_comparison = habit.goal_comparison;
  settings.target_value = habit.target_value;
  settings.schedule_type = habit.schedule_type;
  settings.scheduled_days_mask = habit.scheduled_days_mask;
  settings.interval_days = habit.interval_days;
  return settings;
}

// The given fields over the stored ones; without a stored document, the given
// fields alone (an update over content that does not open names the name).
records::HabitContent merged_content(const std::optional<records::HabitContent>& stored,
                                     const HabitChanges& changes) {
  // The blank base leaves description and unit absent unless the change gives them. Over a stored
  // document they can be replaced, but not removed.
  records::HabitContent merged = stored.value_or(records::HabitContent{});
  if (changes.name) merged.name = *changes.name;
  if (changes.description) merged.description = changes.description;
  if (changes.unit) merged.unit = changes.unit;
  return merged;
}

nlohmann::json update_preview(std::string_view habit_id, const records::Habit& habit,
                              const std::optional<records::HabitContent>& stored,
                              const records::HabitContent& merged, const endpoints::HabitSettings& settings,
                              bool checklist_replaced) {
  // The proposed side is taken from values already merged, so a cadence or goal type the caller
  // left out reads the same on both sides. A change to the description, unit or schedule does not
  // show.
  return {
      {"checklistReplaced", checklist_replaced},
      {"current",
       {{"cadence", habit.cadence},
        {"goalType", habit.goal_type},
        {"name", stored ? view::secret_text(stored->name) : nlohmann::json(nullptr)}}},
      {"id", habit_id},
      {"proposed",
       {{"cadence", settings.cadence},
        {"goalType", settings.goal_type},
        {"name", view::secret_text(merged.name)},
        {"targetCompletionsPerWeek", settings.target_completions_per_week}}},
  };
}

}  // namespace

Result<OpOutcome> create_habit(session::Session& session, ByteView dek, const NewHabit& habit) {
  // The id is made here, not taken from the answer, because the content must be bound to it before
  // the request is sent.
  const std::string id = crypto::new_uuid_v7();
  endpoints::CreateHabitRequest request{.id = id, .habit = {}};
  TRY_ASSIGN(request.habit.encrypted_content,
             seal_habit_content({habit.name, habit.description, habit.unit}, dek, id));
  if (habit.checklist_items && !habit.checklist_items->empty()) {
    std::vector<ChecklistItemInput> items;
    // Without an id, seal_checklist gives each text a new one.
    for (const SecretString& text : *habit.checklist_items) items.push_back({std::nullopt, text});
    TRY_ASSIGN(request.habit.encrypted_checklist_items, seal_checklist(items, dek));
  }
  // The base is a fresh settings object, so anything not given goes out with that object's
  // default.
  apply_metadata(request.habit, habit.metadata);
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Habit created, endpoints::create_habit(tokens, request));
  return OpOutcome::applied(view::habit_view(created, dek));
}

Result<OpOutcome> update_habit(session::Session& session, ByteView dek, std::string_view habit_id,
                               const HabitChanges& changes, bool apply) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Habit habit, find_active_habit(tokens, habit_id));
  auto state = view::read_sealed_habit_content(dek, habit.encrypted_content,
                                               crypto::content_aad(crypto::kind::habit, habit.id));
  // This has to run before the next line moves the document out of `state`, and before the
  // preview, so that a preview is refused in the same case as the write.
  TRY(refuse_nameless_update(state, changes.name.has_value(), fmt::format("habit {}", habit.id)));
  const std::optional<records::HabitContent> stored = std::move(state).take_document();
  const records::HabitContent merged = merged_content(stored, changes);
  endpoints::UpdateHabitRequest request{.habit = current_settings(habit)};
  apply_metadata(request.habit, changes.metadata);
  // The merge is complete at this point, so the preview shows the values a write would send, and
  // no sealing has been done for it.
  if (!apply) {
    return OpOutcome::dry_run("update_habit", update_preview(habit_id, habit, stored, merged, request.habit,
                                                             changes.checklist_items.has_value()));
  }
  // The whole document is sealed again even when only settings change. Sealing the merged text is
  // what carries an unmentioned description or unit through the write.
  TRY_ASSIGN(request.habit.encrypted_content, seal_habit_content(merged, dek, habit_id));
  // An empty list also passes this test and replaces the checklist. With items A and B stored, an
  // empty list removes both, while an absent one skips this step and keeps them.
  if (changes.checklist_items) {
    TRY_ASSIGN(request.habit.encrypted_checklist_items, seal_checklist(*changes.checklist_items, dek));
  }
  TRY_ASSIGN(const records::Habit updated, endpoints::update_habit(tokens, habit_id, request));
  return OpOutcome::applied(view::habit_view(updated, dek));
}

Result<OpOutcome> archive_habit(session::Session& session, ByteView dek, std::string_view habit_id,
                                bool apply) {
  nlohmann::json preview = {{"id", habit_id}, {"note", "Stops scheduling; keeps history."}};
  // Returning here leaves the session untouched, so a preview succeeds even for an id the service
  // does not know.
  if (!apply) return OpOutcome::dry_run("archive_habit", std::move(preview));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Habit habit, endpoints::archive_habit(tokens, habit_id));
  // The data key plays no part in the request; it only opens the habit that comes back.
  return OpOutcome::applied(view::habit_view(habit, dek));
}

Result<OpOutcome> unarchive_habit(session::Session& session, ByteView dek, std::string_view habit_id,
                                  bool apply) {
  nlohmann::json preview = {{"id", habit_id}, {"note", "Restores scheduling; history was kept."}};
  if (!apply) return OpOutcome::dry_run("unarchive_habit", std::move(preview));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Habit habit, endpoints::unarchive_habit(tokens, habit_id));
  return OpOutcome::applied(view::habit_view(habit, dek));
}

Result<OpOutcome> delete_habit(session::Session& session, std::string_view habit_id, bool apply) {
  // No data key is needed, because no habit comes back to be opened; the applied answer is built
  // from the id once the service has accepted the deletion.
  if (!apply) {
    return OpOutcome::dry_run(
        "delete_habit", {{"id", habit_id}, {"note", "Permanently deletes the habit and its check-ins."}});
  }
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_habit(tokens, habit_id));
  return OpOutcome::applied({{"deleted", true}, {"id", habit_id}});
}

}  // namespace korvella::core::habits
