/*
 * Edits a project's sealed name, description and colour and its task-key prefix. Both entry points
 * look the project up first, and with apply false they return a dry-run outcome before anything is
 * sealed or sent. The content is one sealed document, so an edit opens the current one, lays the
 * changes over it and seals the whole again. set_project_color hands a project without a resource
 * id on to update_project, and takes a shared one through its keyring and a re-seal of its names.
 */
#include "core/projects/update_project.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/nameless_update.hpp"
#include "core/projects/find_project.hpp"
#include "core/projects/project_text.hpp"
#include "core/sharing/project_names.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/view/json_values.hpp"
#include "core/view/project_views.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "endpoints/projects.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {
namespace {

constexpr std::string_view k_shared_project_refusal =
    "this project is shared: its name/description are sealed under the shared project key (RK_P), so the "
    "assistant cannot edit them without breaking members' read. Change them from the web editor (it re-seals "
    "under RK_P via the owner-only project re-key).";

// Three cases, because an empty optional prefix alone could not tell "not mentioned" from "given
// but blank, so remove it".
enum class PrefixChange { keep, remove, set };

// The request's prefix members: left out to keep, enabled false to remove,
// the sealed prefix to set.
Result<void> fill_prefix(endpoints::UpdateProjectRequest& body, PrefixChange change,
                         const std::optional<SecretString>& prefix, ByteView dek, std::string_view project_id) {
  if (change == PrefixChange::keep) return {};
  body.task_keys_enabled = change == PrefixChange::set;
  // With `set` the prefix must hold a value, as it is dereferenced below; update_project picks
  // `set` only when it does.
  if (change == PrefixChange::set) {
    // The prefix is sealed as a document holding just a name, bound to its own content kind, so it
    // cannot stand in for the project's main content.
    TRY_ASSIGN(body.encrypted_task_key_prefix,
               records::seal_content(records::NamedContent{.name = *prefix}, dek,
                                     crypto::content_aad(crypto::kind::project_task_key_prefix, project_id)));
  }
  return {};
}

}  // namespace

Result<OpOutcome> update_project(session::Session& session, ByteView dek, std::string_view project_id,
                                 const ProjectChanges& changes, bool apply) {
  TRY_ASSIGN(const auto project, find_project(session, project_id));
  // Everything below seals under the account data key, so a project with a resource id has to
  // leave here, before its content is opened.
  if (project.resource_id) return std::unexpected(CliError::refused(std::string(k_shared_project_refusal)));

  const std::string binding = crypto::content_aad(crypto::kind::project, project.id);
  const auto state = view::read_sealed_named_content(dek, project.encrypted_content, binding);
  // Has to run before the name is chosen: with unreadable content and no new name, the fallbacks
  // below could otherwise seal a plaintext or empty name over it.
  TRY(refuse_nameless_update(state, changes.name.has_value(), fmt::format("project {}", project.id)));
  const auto& current = state.document();

  std::optional<SecretString> current_name;
  // The opened document wins over the plaintext name, which serves only when no document could be
  // read.
  if (current) {
    current_name = current->name;
  } else if (project.name) {
    current_name = SecretString(*project.name);
  }
  const SecretString name = changes.name ? *changes.name : current_name.value_or(SecretString());

  std::optional<SecretString> prefix;
  PrefixChange prefix_change = PrefixChange::keep;
  if (changes.task_key_prefix) {
    // A prefix that is given but blank comes back as nothing and so means remove: " ab " becomes
    // "AB" and is set, while "  " removes.
    prefix = task_key_prefix(changes.task_key_prefix->view());
    prefix_change = prefix ? PrefixChange::set : PrefixChange::remove;
  }

  if (!apply) {
    return OpOutcome::dry_run("update_project",
                              {{"id", project.id},
                               {"current", {{"name", view::text_or_null(current_name)}}},
                               {"proposed", {{"name", view::secret_text(name)}, {"taskKeyPrefix", view::text_or_null(prefix)}}}});
  }

  records::NamedContent content{.name = name};
  content.color = changes.color ? changes.color : (current ? current->color : std::nullopt);
  // The choice rests on whether a description was given, not on what trimming leaves. A blank one
  // therefore removes the description instead of falling back to the current one.
  content.description =
      changes.description ? trimmed_text(changes.description) : (current ? current->description : std::nullopt);
  endpoints::UpdateProjectRequest body;
  // Sealed with the same binding the content was read with; a different one would leave the
  // document unreadable to the next read.
  TRY_ASSIGN(body.encrypted_content, records::seal_content(content, dek, binding));
  TRY(fill_prefix(body, prefix_change, prefix, dek, project.id));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto updated, endpoints::update_project(tokens, project.id, body));
  return OpOutcome::applied(view::project_view_without_keys(updated, dek));
}

Result<OpOutcome> set_project_color(session::Session& session, ByteView dek, std::string_view project_id,
                                    const SecretString& color, bool apply) {
  TRY_ASSIGN(const auto project, find_project(session, project_id));
  const bool shared = project.resource_id.has_value();
  if (!apply) {
    return OpOutcome::dry_run(
        "set_project_color",
        {{"id", project.id}, {"proposed", {{"color", view::secret_text(color)}}}, {"shared", shared}});
  }
  // Only an applied change gets here. With just the colour set, update_project carries the name
  // and description over from the current document.
  if (!shared) return update_project(session, dek, project_id, ProjectChanges{.color = color}, apply);

  // Every epoch the names may have been sealed at, the newest to seal under.
  TRY_ASSIGN(const auto ring,
             sharing::load_resource_keyring(session, dek, std::nullopt, records::ResourceKind::Project, project.id));
  const auto key = sharing::current_key(ring);
  // The key is dereferenced in the re-seal below, so an empty one must end the call here, before
  // any name document is touched.
  if (!key) {
    return std::unexpected(CliError::refused(fmt::format(
        "could not recover the shared project key (RK_P) for {}; refusing to set its color without it (would "
        "break members' read)",
        project.id)));
  }
  TRY(sharing::rekey_project_names(color, session, dek, project, ring, *key));
  return OpOutcome::applied(
      {{"id", project.id}, {"color", view::secret_text(color)}, {"shared", true}, {"rekeyed", true}});
}

}  // namespace korvella::core::projects
