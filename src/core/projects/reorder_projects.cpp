/*
 * Validates a requested project order, then previews it or stores it and lists the projects again.
 * The ids are first checked for form, which needs no request, then against a fresh listing; the
 * preview relies on that second check having passed. The listing read before the write feeds the
 * preview, while the applied result is built from a second one, so it shows the order the service
 * settled on.
 */
#include "core/projects/reorder_projects.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "core/projects/project_listing.hpp"
#include "core/view/project_views.hpp"
#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {
namespace {

constexpr std::string_view k_order_note =
    "Order is plaintext metadata; no name is re-sealed. Inbox always sorts first, and a project you can see but "
    "do not own is left where it is.";

Result<void> check_ids(std::span<const std::string> ids) {
  if (ids.empty())
    return std::unexpected(CliError::config("project reorder needs at least one project id, in the desired order"));
  // The set holds views into the caller's strings, which outlive it. Inserting an id already
  // present reports false, so A, B, A fails at the third id.
  std::set<std::string_view> seen;
  for (const auto& id : ids)
    if (!seen.insert(id).second)
      return std::unexpected(CliError::config("project reorder must not repeat a project id"));
  return {};
}

using Listing = ProjectsWithKeys;

// The projects in the service's order, with the keys that open shared names.
Result<Listing> read_listing(session::Session& session, ByteView dek) {
  return without_step(read_projects_with_keys(session, dek));
}

const records::Project* find_in(const Listing& listing, std::string_view id) {
  for (const auto& project : listing.projects)
    if (project.id == id) return &project;
  return nullptr;
}

// Each id must be in the listing, because the result of find_in is dereferenced unchecked. With a
// listing of A, B, C and the ids C, A, the current order is A, B, C, the proposed one C, A and the
// appended one just B.
nlohmann::json preview(const Listing& listing, std::span<const std::string> ids, ByteView dek) {
  const std::set<std::string_view> given(ids.begin(), ids.end());
  auto current = nlohmann::json::array();
  auto appended = nlohmann::json::array();
  for (const auto& project : listing.projects) {
    auto row = project_order_row(project, dek, listing.keys);
    // This copy must come before the row is moved into the current order below.
    if (!given.contains(project.id)) appended.push_back(row);
    current.push_back(std::move(row));
  }
  auto proposed = nlohmann::json::array();
  for (const auto& id : ids) proposed.push_back(project_order_row(*find_in(listing, id), dek, listing.keys));
  return {{"currentOrder", std::move(current)},
          {"proposedOrder", std::move(proposed)},
          {"appendedAfterInPriorOrder", std::move(appended)},
          {"note", k_order_note}};
}

}  // namespace

// Builds the whole project view just to take its name, so a row and a full listing agree on what
// is shown.
nlohmann::json project_order_row(const records::Project& project, ByteView dek, const view::ViewKeys& keys) {
  return {{"id", project.id}, {"name", view::project_view(project, dek, keys).at("name")}};
}

Result<OpOutcome> reorder_projects(session::Session& session, ByteView dek, std::span<const std::string> ordered_ids,
                                   bool apply) {
  TRY(check_ids(ordered_ids));
  TRY_ASSIGN(const Listing before, read_listing(session, dek));
  for (const auto& id : ordered_ids) {
    if (find_in(before, id) == nullptr)
      return std::unexpected(
          CliError::config(fmt::format("project reorder lists {}, which is not a project you can see", id)));
  }
  if (!apply) return OpOutcome::dry_run("reorder_projects", preview(before, ordered_ids, dek));

  session::TokenSessionOf tokens(session);
  TRY(endpoints::reorder_projects(
      tokens, endpoints::ReorderProjectsRequest{{ordered_ids.begin(), ordered_ids.end()}}));
  // The order is stored from here on: a failed re-read must not read as a failed write.
  const auto after = read_listing(session, dek);
  if (!after) {
    return OpOutcome::applied(
        {{"reordered", true},
         {"projects", nullptr},
         {"warning", fmt::format("the new order was stored, but the projects could not be listed again: {}",
                                 after.error().display())}});
  }
  auto views = nlohmann::json::array();
  for (const auto& project : after->projects) views.push_back(view::project_view(project, dek, after->keys));
  return OpOutcome::applied({{"reordered", true}, {"projects", std::move(views)}});
}

}  // namespace korvella::core::projects
