/*
 * Lists, adds, renames, reorders and removes the sections of a project. Each operation reads a
 * fresh context through section_write_key; the changing ones validate their input, then return a
 * preview or edit the current list of sealed entries and send it whole through applied. They ask
 * for the section key even where nothing is sealed, as in a reorder, so that a catalogue that may
 * not be written is refused in previews too.
 */
#include "core/projects/section_operations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "core/projects/section_catalog.hpp"
#include "core/view/json_values.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/task_listing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {
namespace {

CliError section_not_found(std::string_view section_id, std::string_view project_id) {
  return CliError::api(404, fmt::format("section {} not found in project {}", section_id, project_id));
}

// The pointer refers into the context's sections, so it must not be used after
// replace_project_sections has replaced them.
const records::ProjectSection* find_section(const SectionWriteContext& context, std::string_view id) {
  const auto& sections = context.project.sections;
  const auto it = std::ranges::find_if(sections, [&](const auto& section) { return section.id == id; });
  return it == sections.end() ? nullptr : &*it;
}

bool is_shared(const SectionWriteContext& context) { return context.project.resource_id.has_value(); }

Result<OpOutcome> applied(session::Session& session, ByteView dek, SectionWriteContext& context,
                          std::vector<endpoints::SealedEntry> entries,
                          std::vector<endpoints::RemovedSectionItem> removed = {}) {
  TRY_ASSIGN(auto value, replace_project_sections(session, dek, context, std::move(entries), std::move(removed)));
  return OpOutcome::applied(std::move(value));
}

// Equal lengths and a set as large as the list rule out missing and repeated ids. For sections A,
// B, C the list C, A, B passes; A, A, B has three ids but a set of two and fails; A, B, D fails
// the final comparison. An empty list passes only for an empty catalogue.
bool is_permutation_of_current(const SectionWriteContext& context, std::span<const std::string> ids) {
  const auto& sections = context.project.sections;
  if (ids.size() != sections.size()) return false;
  const std::set<std::string_view> given(ids.begin(), ids.end());
  std::set<std::string_view> current;
  for (const auto& section : sections) current.insert(section.id);
  return given.size() == ids.size() && given == current;
}

// Fetches the task list and filters it here by project and section, so the cost grows with all the
// tasks listed, not with those in the section.
Result<std::int64_t> count_section_tasks(session::Session& session, std::string_view project_id,
                                         std::string_view section_id) {
  session::TokenSessionOf tokens(session);
  // Only counted: the order they come in does not matter.
  TRY_ASSIGN(const auto tasks,
             endpoints::list_all_tasks(tokens, [](const records::Task&, const records::Task&) { return false; }));
  return std::ranges::count_if(tasks, [&](const auto& task) {
    return task.project_id == project_id && task.project_section_id == section_id;
  });
}

}  // namespace

Result<nlohmann::json> list_project_sections(session::Session& session, ByteView dek, std::string_view project_id) {
  // No section key is asked for, so the checks that guard a write do not stand in the way of a
  // listing.
  TRY_ASSIGN(const auto context, section_write_key(session, dek, project_id, false));
  return sections_view(context.project, dek, context.view_keys);
}

Result<OpOutcome> add_project_section(session::Session& session, ByteView dek, std::string_view project_id,
                                      const SecretString& name, bool apply) {
  TRY_ASSIGN(auto context, section_write_key(session, dek, project_id, true));
  TRY_ASSIGN(const auto checked, check_section_name(name));
  // The id must exist before sealing, because the sealed name is bound to it. A preview's id is
  // not kept: a later apply makes a new one.
  const std::string id = crypto::new_uuid_v7();
  if (!apply) {
    return OpOutcome::dry_run("add_project_section",
                              {{"projectId", context.project.id},
                               {"section", {{"id", id}, {"name", view::secret_text(checked)}}},
                               {"currentSectionCount", context.project.sections.size()},
                               {"shared", is_shared(context)}});
  }
  TRY_ASSIGN(std::string sealed, seal_section_name(dek, context.section_key, id, checked));
  TRY_ASSIGN(auto entries, existing_section_entries(context.project.sections));
  // Entries go out in section order, so appending puts the new section last.
  entries.push_back({id, std::move(sealed)});
  return applied(session, dek, context, std::move(entries));
}

Result<OpOutcome> rename_project_section(session::Session& session, ByteView dek, std::string_view project_id,
                                         std::string_view section_id, const SecretString& name, bool apply) {
  TRY_ASSIGN(auto context, section_write_key(session, dek, project_id, true));
  TRY_ASSIGN(const auto checked, check_section_name(name));
  const auto* section = find_section(context, section_id);
  if (section == nullptr) return std::unexpected(section_not_found(section_id, project_id));
  if (!apply) {
    // A current name that does not open is shown as null and does not stop the rename, which never
    // needs the old text.
    const auto current = open_section_name(context, *section, dek);
    return OpOutcome::dry_run(
        "set_project_section",
        {{"projectId", context.project.id},
         {"sectionId", section->id},
         {"currentName", current.document() ? view::secret_text(current.document()->name) : nlohmann::json(nullptr)},
         {"proposedName", view::secret_text(checked)},
         {"shared", is_shared(context)}});
  }
  TRY_ASSIGN(auto entries, existing_section_entries(context.project.sections));
  // The matching entry gets new ciphertext but keeps its id and its place in the list.
  for (auto& entry : entries) {
    if (entry.id != section_id) continue;
    TRY_ASSIGN(entry.encrypted_content, seal_section_name(dek, context.section_key, section_id, checked));
  }
  return applied(session, dek, context, std::move(entries));
}

Result<OpOutcome> reorder_project_sections(session::Session& session, ByteView dek, std::string_view project_id,
                                           std::span<const std::string> ordered_ids, bool apply) {
  TRY_ASSIGN(auto context, section_write_key(session, dek, project_id, true));
  if (!is_permutation_of_current(context, ordered_ids)) {
    return std::unexpected(
        CliError::config("project section reorder must contain every current section id exactly once"));
  }
  if (!apply) {
    auto current = nlohmann::json::array();
    for (const auto& section : context.project.sections) current.push_back(section.id);
    return OpOutcome::dry_run("reorder_project_sections", {{"projectId", context.project.id},
                                                           {"currentOrder", std::move(current)},
                                                           {"proposedOrder", ordered_ids}});
  }
  TRY_ASSIGN(auto entries, existing_section_entries(context.project.sections));
  std::vector<endpoints::SealedEntry> reordered;
  for (const auto& id : ordered_ids) {
    // The result is dereferenced unchecked: the permutation check guarantees a match, and as no id
    // repeats, no entry is moved from twice. Entries A, B, C with the ids C, A, B go out as C, A,
    // B.
    auto entry = std::ranges::find_if(entries, [&](const auto& e) { return e.id == id; });
    reordered.push_back(std::move(*entry));
  }
  return applied(session, dek, context, std::move(reordered));
}

Result<OpOutcome> remove_project_section(session::Session& session, ByteView dek, std::string_view project_id,
                                         std::string_view section_id, const std::optional<std::string>& destination,
                                         bool apply) {
  TRY_ASSIGN(auto context, section_write_key(session, dek, project_id, true));
  if (find_section(context, section_id) == nullptr)
    return std::unexpected(section_not_found(section_id, project_id));
  // Without a destination this check is skipped and the removal is sent with none, leaving it to
  // the service where the tasks go.
  if (destination && (*destination == section_id || find_section(context, *destination) == nullptr))
    return std::unexpected(CliError::config("the destination must be another section in the same project"));
  // Only the preview shows this count, but an apply makes the same request and stops if it fails.
  // The applied result takes its number from the service's answer.
  TRY_ASSIGN(const auto task_count, count_section_tasks(session, context.project.id, section_id));
  if (!apply) {
    return OpOutcome::dry_run("remove_project_section",
                              {{"projectId", context.project.id},
                               {"sectionId", section_id},
                               {"moveToSectionId", view::text_or_null(destination)},
                               {"taskCount", task_count},
                               {"note", "The section and task reassignment are applied atomically."}});
  }
  TRY_ASSIGN(auto entries, existing_section_entries(context.project.sections));
  // The section must be gone from the entries and is named separately with its destination, both
  // in the same request.
  std::erase_if(entries, [&](const auto& entry) { return entry.id == section_id; });
  return applied(session, dek, context, std::move(entries),
                 {endpoints::RemovedSectionItem{std::string(section_id), destination}});
}

}  // namespace korvella::core::projects
