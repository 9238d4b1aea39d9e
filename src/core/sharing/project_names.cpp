/*
 * Opens names that may be sealed under the account data key or under a project's ring, and seals
 * them again under one target key and epoch. Both public functions read through open_either. The
 * re-sealed values gather in one request body that is sent as the last step, so a failure while
 * sealing leaves the service untouched. Unreadable project content stops the run, while an
 * unreadable section name or prefix is left out of the body.
 */
#include "core/sharing/project_names.hpp"

#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "endpoints/sharing.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

// A document that was personal before the share opens under the data key; one
// already re-sealed by an earlier share under the ring's key of its epoch.
std::optional<records::NamedContent> open_either(const std::optional<std::string>& sealed, ByteView dek,
                                                 const ResourceKeyring& ring, std::string_view binding) {
  // The ring is consulted only after the data key fails, and its result is returned as it is, so
  // an empty optional means neither opened the blob.
  auto state = view::read_sealed_named_content(dek, sealed, binding);
  if (state.is_opened()) return std::move(state).take_document();
  return view::read_named_content_with_keyring(ring, sealed, binding).take_document();
}

}  // namespace

std::optional<SecretString> open_project_name(const records::Project& project, ByteView dek,
                                              const ResourceKeyring& ring) {
  auto content = open_either(project.encrypted_content, dek, ring,
                             crypto::content_aad(crypto::kind::project, project.id));
  if (!content) return std::nullopt;
  return std::move(content->name);
}

Result<void> rekey_project_names(const std::optional<SecretString>& color, session::Session& session,
                                 ByteView dek, const records::Project& project, const ResourceKeyring& ring,
                                 const KeyAtEpoch& to) {
  const ByteView project_key = to.key;
  const std::uint8_t epoch = to.epoch;
  // The binding ties a blob to its kind and id. Opening and sealing must use the same one, or the
  // re-sealed blob would not open where readers look for it.
  const std::string binding = crypto::content_aad(crypto::kind::project, project.id);
  auto content = open_either(project.encrypted_content, dek, ring, binding);
  if (!content) {
    return std::unexpected(CliError::refused(
        "could not prepare the shared project name (a nameless/Inbox project, or the name does not decrypt on "
        "this device); share it from the web or rename it once and retry"));
  }
  // The whole document is sealed again, not just the name, so with no colour given the stored one
  // is carried over.
  if (color) content->color = color;

  endpoints::RekeyProjectRequest body;
  TRY_ASSIGN(body.encrypted_content, records::seal_content_v3(*content, project_key, binding, epoch));
  for (const auto& section : project.sections) {
    const std::string section_binding = crypto::content_aad(crypto::kind::section, section.id);
    const auto name = open_either(section.encrypted_content, dek, ring, section_binding);
    // One unreadable section does not hold back the others; it is missing from the request.
    if (!name) continue;
    TRY_ASSIGN(std::string sealed, records::seal_content_v3(*name, project_key, section_binding, epoch));
    body.encrypted_sections.push_back({section.id, std::move(sealed)});
  }
  // An absent prefix and an empty one are treated alike: neither is sent.
  if (project.encrypted_task_key_prefix && !project.encrypted_task_key_prefix->empty()) {
    const std::string prefix_binding = crypto::content_aad(crypto::kind::project_task_key_prefix, project.id);
    if (const auto prefix = open_either(project.encrypted_task_key_prefix, dek, ring, prefix_binding)) {
      TRY_ASSIGN(body.encrypted_task_key_prefix,
                 records::seal_content_v3(*prefix, project_key, prefix_binding, epoch));
    }
  }
  session::TokenSessionOf tokens(session);
  return endpoints::rekey_project(tokens, project.id, body);
}

}  // namespace korvella::core::sharing
