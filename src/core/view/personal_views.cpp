/*
 * Builds JSON views of habits, habit categories, labels and agents from plain record fields and
 * sealed content opened with the given key. Each view starts with an empty status, passes the
 * result of every read through it, fills the members, and last hands view and status to
 * apply_view_markers. Content that did not open leaves null in the members taken from it, while
 * the plain fields are still shown.
 */
#include "core/view/personal_views.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/view_markers.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
namespace {

std::optional<std::string> category_name(const records::Habit& habit, ByteView key,
                                         ViewContentStatus& status) {
  // Two cases give no name: the habit has no category, or the category's content did not open.
  // Only the second passes through the status, under "category", because "name" is already used
  // for the habit's own content.
  if (!habit.habit_category) return std::nullopt;
  const auto& category = *habit.habit_category;
  const auto content = record_content_status(
      status, "category",
      read_sealed_habit_category_content(key, category.encrypted_content,
                                         crypto::content_aad(crypto::kind::habit_category, category.id)));
  if (!content) return std::nullopt;
  // Copied into a string of its own because the opened content ends with this function.
  return std::string(content->name.view());
}

}  // namespace

nlohmann::json habit_view(const records::Habit& habit, ByteView key) {
  ViewContentStatus status;
  const auto content =
      record_content_status(status, "name",
                            read_sealed_habit_content(key, habit.encrypted_content,
                                                      crypto::content_aad(crypto::kind::habit, habit.id)));
  const auto category = category_name(habit, key, status);
  // "decryptable" speaks for the habit's own content alone, so it stays true here when just the
  // category failed to open. For the two counts a list that came along wins: three check-ins give
  // 3 whatever the counter says, and an empty list with a counter of 12 gives 12.
  nlohmann::json view = {
      {"cadence", habit.cadence},
      {"category", text_or_null(category)},
      {"checkInCount", count_or(habit.check_ins, habit.check_in_count)},
      {"checklistItemCount", count_or(habit.checklist_items, habit.checklist_item_count)},
      {"completedThisWeek", habit.completed_this_week},
      {"currentStreakDays", habit.current_streak_days},
      {"decryptable", content.has_value()},
      {"description", content ? text_or_null(content->description) : nlohmann::json(nullptr)},
      {"goalType", habit.goal_type},
      {"id", habit.id},
      {"isActive", habit.is_active},
      {"name", content ? secret_text(content->name) : nlohmann::json(nullptr)},
      {"scheduleType", habit.schedule_type},
      {"unit", content ? text_or_null(content->unit) : nlohmann::json(nullptr)},
  };
  // The status is moved away here, so every read that reports into it, the category's included,
  // has to come before.
  return apply_view_markers(std::move(view), std::move(status));
}

nlohmann::json habit_category_view(const records::HabitCategory& category, ByteView key) {
  ViewContentStatus status;
  // The associated data must name the category kind and the category's own id, just as in
  // category_name, since both open the same sealed content.
  const auto content = record_content_status(
      status, "name",
      read_sealed_habit_category_content(key, category.encrypted_content,
                                         crypto::content_aad(crypto::kind::habit_category, category.id)));
  // Name and icon key come from one sealed content, so they are null together when it does not
  // open.
  nlohmann::json view = {
      {"colorToken", category.color_token},
      {"iconKey", content ? secret_text(content->icon_key) : nlohmann::json(nullptr)},
      {"id", category.id},
      {"isArchived", category.is_archived},
      {"name", content ? secret_text(content->name) : nlohmann::json(nullptr)},
      {"sortOrder", category.sort_order},
  };
  return apply_view_markers(std::move(view), std::move(status));
}

nlohmann::json label_view(const records::Label& label, ByteView key) {
  ViewContentStatus status;
  const auto content =
      record_content_status(status, "name",
                            read_sealed_named_content(key, label.encrypted_content,
                                                      crypto::content_aad(crypto::kind::label, label.id)));
  // A null color has two meanings: the content did not open, in which case the name is null too,
  // or the label has no color.
  nlohmann::json view = {
      {"color", content ? text_or_null(content->color) : nlohmann::json(nullptr)},
      {"id", label.id},
      {"name", content ? secret_text(content->name) : nlohmann::json(nullptr)},
      {"taskCount", label.task_count},
  };
  return apply_view_markers(std::move(view), std::move(status));
}

nlohmann::json agent_view(const records::Agent& agent, ByteView key) {
  ViewContentStatus status;
  // An agent may have no sealed name, so this goes through name_or_untitled, which supplies the
  // text for that case, and not through record_content_status.
  auto name =
      name_or_untitled(status, read_sealed_named_content(key, agent.encrypted_content,
                                                         crypto::content_aad(crypto::kind::agent, agent.id)));
  nlohmann::json view = {
      {"createdAt", agent.created_at},
      {"ed25519PublicKey", text_or_null(agent.ed25519_public_key)},
      {"id", agent.id},
      {"name", std::move(name)},
      {"revokedAt", text_or_null(agent.revoked_at)},
      {"x25519PublicKey", agent.x25519_public_key},
  };
  return apply_view_markers(std::move(view), std::move(status));
}

nlohmann::json id_created_at_rows(std::span<const records::AgentTokenSummary> tokens) {
  // Each row holds just the creation date and the id of a token.
  return rows_of(tokens, dated_id_row<records::AgentTokenSummary>);
}

}  // namespace korvella::core::view
