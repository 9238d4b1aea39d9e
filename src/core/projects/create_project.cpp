/*
 * Seals the texts of a new project and creates it with a single request. Everything is sealed
 * before the token session is opened, so a sealing error returns with nothing sent. The project id
 * is shared by the name document and the prefix, while each section is bound to an id of its own.
 */
#include "core/projects/create_project.hpp"

#include <nlohmann/json.hpp>

#include "core/projects/project_text.hpp"
#include "core/view/project_views.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/projects.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {
namespace {

// Keeps the order of the names and stops at the first one that fails to seal, giving no partial
// list. The id goes into the sealing context before it is moved into the entry; swapping those
// steps would bind the text to a moved-from string.
Result<std::vector<endpoints::SealedEntry>> sealed_sections(std::span<const SecretString> names,
                                                            ByteView dek) {
  std::vector<endpoints::SealedEntry> entries;
  for (const auto& name : names) {
    std::string id = crypto::new_uuid_v7();
    TRY_ASSIGN(std::string sealed, records::seal_content(records::NamedContent{.name = name}, dek,
                                                         crypto::content_aad(crypto::kind::section, id)));
    entries.push_back({std::move(id), std::move(sealed)});
  }
  return entries;
}

}  // namespace

Result<OpOutcome> create_project(session::Session& session, ByteView dek, const NewProject& project) {
  endpoints::CreateProjectRequest body;
  // The id is minted first: every sealed document of the project is bound to it.
  body.id = crypto::new_uuid_v7();
  const records::NamedContent content{.name = project.name, .description = trimmed_text(project.description)};
  TRY_ASSIGN(body.encrypted_content,
             records::seal_content(content, dek, crypto::content_aad(crypto::kind::project, body.id)));
  if (!project.section_names.empty()) {
    TRY_ASSIGN(body.encrypted_sections, sealed_sections(project.section_names, dek));
  }
  const auto prefix = project.task_key_prefix ? task_key_prefix(project.task_key_prefix->view()) : std::nullopt;
  if (prefix) {
    TRY_ASSIGN(body.encrypted_task_key_prefix,
               records::seal_content(records::NamedContent{.name = *prefix}, dek,
                                     crypto::content_aad(crypto::kind::project_task_key_prefix, body.id)));
  }
  // Follows the normalised prefix, not the raw input: a blank prefix leaves the flag false and no
  // sealed prefix in the body, so the two agree.
  body.task_keys_enabled = prefix.has_value();
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto created, endpoints::create_project(tokens, body));
  return OpOutcome::applied(view::project_view_without_keys(created, dek));
}

}  // namespace korvella::core::projects
