/*
 * Reads a project's section catalogue, opens and seals section names, and sends a changed
 * catalogue back. A write starts in section_write_key, which gathers sections, guard values and
 * keys into one context; the caller then builds the full entry list and hands both to
 * replace_project_sections. The project's resource id decides which key seals, and that choice is
 * checked before any sealing. From then on an empty section_key stands for the data key.
 */
#include "core/projects/section_catalog.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/projects/find_project.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/view_markers.hpp"
#include "crypto/base64.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/projects.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {
namespace {

using NameState = view::SealedContentState<records::NamedContent>;

// The section id is part of the authenticated data, so a name sealed for one section does not open
// as that of another. Sealing and opening must therefore both go through this function.
std::string section_binding(std::string_view id) { return crypto::content_aad(crypto::kind::section, id); }

// The section key, after the checks that keep names from being sealed under
// the wrong key or at an epoch the service would not expect.
Result<std::optional<sharing::KeyAtEpoch>> checked_section_key(session::Session& session, ByteView dek,
                                                               const SectionWriteContext& context) {
  const auto& project = context.project;
  // Without a resource id, success is an empty optional, which seal_section_name takes as the data
  // key. An organization id or a reported epoch contradicts a private project, so either one stops
  // the write before a name is sealed under a personal key.
  if (!project.resource_id) {
    if (project.org_id) {
      return std::unexpected(CliError::refused(fmt::format(
          "organization project {} has no project resource pointer; refusing to seal section content under the "
          "personal key",
          project.id)));
    }
    if (context.current_key_epoch) {
      return std::unexpected(CliError::refused(
          fmt::format("private project {} unexpectedly reports a shared key epoch", project.id)));
    }
    return std::optional<sharing::KeyAtEpoch>();
  }
  // The keyring below is loaded by the project's own id, so a pointer to another resource would
  // leave it unclear whose key the names belong to.
  if (*project.resource_id != project.id) {
    return std::unexpected(CliError::refused(fmt::format(
        "project {} points at a different project-key resource; refusing the section write", project.id)));
  }
  // A missing epoch and one that key_epoch_of rejects end alike as no epoch, so 256 is refused
  // just like an absent value.
  const auto epoch = context.current_key_epoch ? sharing::key_epoch_of(*context.current_key_epoch) : std::nullopt;
  if (!epoch) {
    return std::unexpected(
        CliError::refused(fmt::format("project {} has no valid authoritative project-key epoch", project.id)));
  }
  TRY_ASSIGN(const auto ring, sharing::load_resource_keyring(session, dek, std::nullopt,
                                                             records::ResourceKind::Project, project.id));
  TRY_ASSIGN(auto key, authoritative_section_key(ring, project.id, *epoch));
  return std::optional<sharing::KeyAtEpoch>(std::move(key));
}

// A blob of a later scheme is told apart before any key is tried; the rest
// opens through the project's keyring by the blob's epoch, or under the data
// key for a private project.
NameState open_name(const records::Project& project, const records::ProjectSection& section, ByteView dek,
                    const view::ViewKeys& keys) {
  if (!section.encrypted_content) return NameState::absent();
  // The scheme is the first byte of the decoded blob. Content that is not valid base64 or decodes
  // to nothing is not judged here; it goes on to the normal read, which decides its state.
  if (const auto blob = crypto::decode_base64(*section.encrypted_content);
      blob && !blob->empty() && (*blob)[0] > crypto::k_scheme_v3)
    return NameState::needs_newer_client();
  return view::read_sealed_named_content_with_keys(keys, records::ResourceKind::Project, project.resource_id, dek,
                                                   section.encrypted_content, section_binding(section.id));
}

}  // namespace

Result<SectionWriteContext> section_write_key(session::Session& session, ByteView dek,
                                              std::string_view project_id, bool want_key) {
  TRY_ASSIGN(auto project, find_project(session, project_id));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto state, endpoints::get_project_sections(tokens, project.id));
  // The catalogue's sections replace those from the listing, so that they come from the same
  // answer as the hash and epoch that guard the write.
  project.sections = std::move(state.sections);
  TRY_ASSIGN(auto keys, sharing::recover_project_read_keys(session, dek, std::span(&project, 1)));
  SectionWriteContext context{std::move(project), std::move(state.catalog_hash), state.current_key_epoch,
                              std::move(keys), std::nullopt};
  // Runs on the finished context because the check reads its project and epoch. A caller that only
  // reads skips it, and can still list a project whose catalogue would be refused for writing.
  if (want_key) {
    TRY_ASSIGN(context.section_key, checked_section_key(session, dek, context));
  }
  return context;
}

Result<nlohmann::json> replace_project_sections(session::Session& session, ByteView dek,
                                                SectionWriteContext& context,
                                                std::vector<endpoints::SealedEntry> entries,
                                                std::vector<endpoints::RemovedSectionItem> removed) {
  // The guards are the values read into the context, not newly fetched ones, so a catalogue
  // changed in the meantime is for the service to detect.
  const endpoints::ReplaceProjectSectionsRequest body{crypto::new_uuid_v7(), context.catalog_hash,
                                                      context.current_key_epoch, std::move(entries),
                                                      std::move(removed)};
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto answer, endpoints::replace_project_sections(tokens, context.project.id, body));
  // The context now holds the new sections but still the old hash, so a further write needs a
  // freshly read context.
  context.project.sections = std::move(answer.sections);
  auto view = sections_view(context.project, dek, context.view_keys);
  auto removed_rows = nlohmann::json::array();
  for (const auto& item : answer.removed_sections) {
    removed_rows.push_back({{"sectionId", item.section_id},
                            {"moveToSectionId", view::text_or_null(item.move_to_section_id)},
                            {"taskCount", item.task_count}});
  }
  return nlohmann::json{{"projectId", answer.project_id},
                        {"sections", std::move(view.at("sections"))},
                        {"reassignedTaskCount", answer.reassigned_task_count},
                        {"removedSections", std::move(removed_rows)}};
}

Result<SecretString> check_section_name(const SecretString& name) {
  const std::string_view trimmed = trim_white_space(name.view());
  if (trimmed.empty()) return std::unexpected(CliError::config("project section name must be non-empty"));
  return SecretString(trimmed);
}

Result<std::string> seal_section_name(ByteView dek, const std::optional<sharing::KeyAtEpoch>& key,
                                      std::string_view section_id, const SecretString& name) {
  const records::NamedContent content{.name = name};
  // The epoch goes in with the key because reading picks the keyring entry by the epoch of the
  // blob.
  if (key) return records::seal_content_v3(content, key->key, section_binding(section_id), key->epoch);
  return records::seal_content(content, dek, section_binding(section_id));
}

NameState open_section_name(const SectionWriteContext& context, const records::ProjectSection& section,
                            ByteView dek) {
  return open_name(context.project, section, dek, context.view_keys);
}

Result<std::vector<endpoints::SealedEntry>> existing_section_entries(std::span<const records::ProjectSection> sections) {
  std::vector<endpoints::SealedEntry> entries;
  for (const auto& section : sections) {
    if (!section.encrypted_content) {
      return std::unexpected(CliError::config(
          fmt::format("section {} has no encrypted content; refusing to replace the catalog", section.id)));
    }
    entries.push_back({section.id, *section.encrypted_content});
  }
  return entries;
}

Result<sharing::KeyAtEpoch> authoritative_section_key(const sharing::ResourceKeyring& ring,
                                                      std::string_view project_id, std::uint8_t epoch) {
  const auto* key = sharing::key_at(ring, epoch);
  // No other epoch is substituted: with keys for epochs 1 and 2, asking for 3 is refused.
  if (key == nullptr) {
    return std::unexpected(CliError::refused(fmt::format(
        "the recovered project keyring for {} is stale: authoritative epoch {} is unavailable", project_id, epoch)));
  }
  return sharing::KeyAtEpoch{*key, epoch};
}

nlohmann::json sections_view(const records::Project& project, ByteView dek, const view::ViewKeys& keys) {
  auto rows = nlohmann::json::array();
  // The index becomes sortOrder, so it counts from 0 in list order and is not a stored value.
  for (std::size_t i = 0; i < project.sections.size(); ++i) {
    const auto& section = project.sections[i];
    const auto name = open_name(project, section, dek, keys);
    view::ViewContentStatus status;
    if (name.kind() == NameState::Kind::needs_newer_client) status.mark_needs_newer_client("name");
    // A section always has a name: one missing reads as one that did not open.
    if (name.kind() == NameState::Kind::absent || name.kind() == NameState::Kind::undecryptable)
      status.mark_undecryptable("name");
    // Without a document the name is null, and the marker set above tells why.
    const auto& document = name.document();
    nlohmann::json row = {{"id", section.id},
                          {"name", document ? view::secret_text(document->name) : nlohmann::json(nullptr)},
                          {"sortOrder", i}};
    rows.push_back(view::apply_view_markers(std::move(row), std::move(status)));
  }
  return {{"projectId", project.id}, {"sections", std::move(rows)}};
}

}  // namespace korvella::core::projects
