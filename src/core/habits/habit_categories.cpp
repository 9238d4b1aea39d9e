/*
 * Creates, updates, archives and restores habit categories, whose name and icon key are sealed
 * together as one document. That document is replaced whole, so an update has to read and open the
 * stored one, lay the given fields over it and seal the result again, even when only the colour
 * changes. Create builds its document from defaults, while archive and restore write by id alone
 * and seal nothing. Applied results are views of the service's answer, not of the values sent.
 */
#include "core/habits/habit_categories.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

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

// Used both for opening the stored document and for sealing its replacement; the two must agree on
// the id, or the document would not open.
std::string category_aad(std::string_view category_id) {
  return crypto::content_aad(crypto::kind::habit_category, category_id);
}

Result<records::HabitCategory> find_category(api::TokenSession& tokens, std::string_view category_id) {
  TRY_ASSIGN(std::vector<records::HabitCategory> categories, endpoints::list_habit_categories(tokens));
  const auto found = std::ranges::find(categories, category_id, &records::HabitCategory::id);
  if (found == categories.end()) {
    return std::unexpected(CliError::api(404, fmt::format("category {} not found", category_id)));
  }
  return std::move(*found);
}

// The given fields over the stored ones; without a stored document, the given
// fields alone, with a new category's icon where none is given.
records::HabitCategoryContent merged_content(const std::optional<records::HabitCategoryContent>& stored,
                                             const HabitCategoryChanges& changes) {
  // For a stored name "Health" with icon "heart" and a change of name to "Body", the result is
  // "Body" with "heart".
  records::HabitCategoryContent merged = stored.value_or(records::HabitCategoryContent{});
  if (changes.name) merged.name = *changes.name;
  if (changes.icon_key) merged.icon_key = *changes.icon_key;
  return merged;
}

Result<OpOutcome> category_view(const records::HabitCategory& category, ByteView dek) {
  return OpOutcome::applied(view::habit_category_view(category, dek));
}

}  // namespace

Result<OpOutcome> create_habit_category(session::Session& session, ByteView dek,
                                        const NewHabitCategory& category) {
  // The id comes first: the content is bound to it while sealing, and the request must carry the
  // same one.
  const std::string id = crypto::new_uuid_v7();
  records::HabitCategoryContent content;  // its icon key defaults to "shapes"
  content.name = category.name;
  if (category.icon_key) content.icon_key = *category.icon_key;
  TRY_ASSIGN(std::string sealed, records::seal_content(content, dek, category_aad(id)));
  const endpoints::WriteHabitCategoryRequest request{
      .color_token = category.color_token,
      .sort_order = category.sort_order,
      .encrypted_content = std::move(sealed),
      .id = id,
  };
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::HabitCategory created, endpoints::create_habit_category(tokens, request));
  return category_view(created, dek);
}

Result<OpOutcome> update_habit_category(session::Session& session, ByteView dek, std::string_view category_id,
                                        const HabitCategoryChanges& changes, bool apply) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::HabitCategory category, find_category(tokens, category_id));
  // The lookup matched exactly, so category.id and category_id are the same text, and the document
  // opened here and the one sealed below share their binding.
  auto state = view::read_sealed_habit_category_content(dek, category.encrypted_content, category_aad(category.id));
  // Without a stored document and without a new name, the merge would start from a blank document,
  // and writing it would replace the stored content. The check comes ahead of the preview too, and
  // must run before the next line moves the document out of state.
  TRY(refuse_nameless_update(state, changes.name.has_value(), fmt::format("category {}", category.id)));
  const std::optional<records::HabitCategoryContent> stored = std::move(state).take_document();
  const records::HabitCategoryContent merged = merged_content(stored, changes);
  if (!apply) {
    return OpOutcome::dry_run(
        "update_habit_category",
        {{"current",
          {{"colorToken", category.color_token},
           {"name", stored ? view::secret_text(stored->name) : nlohmann::json(nullptr)}}},
         {"id", category_id},
         {"proposed",
          {{"colorToken", changes.color_token.value_or(category.color_token)},
           {"iconKey", view::secret_text(merged.icon_key)},
           {"name", view::secret_text(merged.name)}}}});
  }
  TRY_ASSIGN(std::string sealed, records::seal_content(merged, dek, category_aad(category_id)));
  // Colour and order are passed on as given, absent ones included, whereas the preview fills in
  // the stored colour. The id is left out because the call below names the category.
  const endpoints::WriteHabitCategoryRequest request{
      .color_token = changes.color_token,
      .sort_order = changes.sort_order,
      .encrypted_content = std::move(sealed),
      .id = std::nullopt,
  };
  TRY_ASSIGN(const records::HabitCategory updated, endpoints::update_habit_category(tokens, category_id, request));
  return category_view(updated, dek);
}

Result<OpOutcome> archive_habit_category(session::Session& session, ByteView dek, std::string_view category_id,
                                         bool apply) {
  // Answered from the id alone, so the preview does not tell whether the category exists.
  if (!apply) return OpOutcome::dry_run("archive_habit_category", {{"id", category_id}});
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::HabitCategory category, endpoints::archive_habit_category(tokens, category_id));
  return category_view(category, dek);
}

Result<OpOutcome> unarchive_habit_category(session::Session& session, ByteView dek,
                                           std::string_view category_id, bool apply) {
  if (!apply) {
    return OpOutcome::dry_run(
        "unarchive_habit_category",
        {{"id", category_id},
         {"note", "Habits stayed detached when it was archived; restore brings back the category only."}});
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::HabitCategory category, endpoints::unarchive_habit_category(tokens, category_id));
  return category_view(category, dek);
}

}  // namespace korvella::core::habits
