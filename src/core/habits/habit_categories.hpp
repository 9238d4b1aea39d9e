#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// Habit categories: the name and icon key are one document sealed under the
// account data key and bound to the category's id ("habitcategory:{id}"); the
// color token and sort order are plaintext. Categories are archived, never
// deleted.
//
// Each operation returns Applied with the `habit_category_view` of the
// service's answer; a write with a preview returns DryRun, sending nothing,
// when `apply` is false.
namespace korvella::core::habits {

struct NewHabitCategory {
  SecretString name{};
  std::optional<SecretString> icon_key{};  // absent: "shapes"
  std::optional<std::string> color_token{};
  std::optional<std::int32_t> sort_order{};
};

// An absent field keeps the category's current value.
struct HabitCategoryChanges {
  std::optional<SecretString> name{};
  std::optional<SecretString> icon_key{};
  std::optional<std::string> color_token{};
  std::optional<std::int32_t> sort_order{};
};

// Always applies.
[[nodiscard]] Result<OpOutcome> create_habit_category(session::Session& session, ByteView dek,
                                                      const NewHabitCategory& category);

// Api 404 "category {id} not found" when the listing lacks it, also for a
// preview. When the stored content does not open here, a fresh document is
// sealed from the changes alone (icon "shapes" unless given); without a name
// the update is refused, preview included. The content is sealed anew
// on every applied update; the color token and sort order are sent only when
// given. Preview "update_habit_category": {"current": {"colorToken", "name"},
// "id", "proposed": {"colorToken", "iconKey", "name"}}.
[[nodiscard]] Result<OpOutcome> update_habit_category(session::Session& session, ByteView dek,
                                                      std::string_view category_id,
                                                      const HabitCategoryChanges& changes, bool apply);

// Previews built from the id alone: {"id"}, and for the unarchive
// {"id", "note"}.
[[nodiscard]] Result<OpOutcome> archive_habit_category(session::Session& session, ByteView dek,
                                                       std::string_view category_id, bool apply);
[[nodiscard]] Result<OpOutcome> unarchive_habit_category(session::Session& session, ByteView dek,
                                                         std::string_view category_id, bool apply);

}  // namespace korvella::core::habits
