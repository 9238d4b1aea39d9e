#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/view/sealed_content_state.hpp"
#include "core/view/view_keys.hpp"
#include "endpoints/project_bodies.hpp"
#include "records/content_documents.hpp"
#include "records/projects.hpp"
#include "session/session.hpp"

// A project's section catalogue: the ordered sections with their sealed names
// ("section:{id}"), which the service takes back only as a whole, guarded by
// the catalogue hash and key epoch the writer last read. A private project's
// names are sealed under the account data key; a project with a resource id
// seals them under its project key at exactly the epoch the catalogue names.
namespace korvella::core::projects {

// What a section operation starts from: the project with the catalogue's
// sections, the guard values, the keys that open names, and the key new names
// are sealed under (none for a private project or when none was asked for).
struct SectionWriteContext {
  records::Project project;
  std::string catalog_hash;
  std::optional<std::int32_t> current_key_epoch;
  view::ViewKeys view_keys;
  std::optional<sharing::KeyAtEpoch> section_key;
};

// Reads the project and its catalogue and recovers the keys to open names.
// With `want_key`, also checks that the catalogue may be sealed at all and
// takes the key at the catalogue's epoch, refusing (before any write, so also
// for a preview) a private project that reports an epoch, an organization
// project without a resource, a resource id naming another project, an epoch
// outside 0..255, or a keyring without that epoch.
[[nodiscard]] Result<SectionWriteContext> section_write_key(session::Session& session, ByteView dek,
                                                            std::string_view project_id, bool want_key);

// Sends the new catalogue (under a fresh operation id, resent unchanged after
// a token refresh) and gives the applied result: {projectId, sections,
// reassignedTaskCount, removedSections}.
[[nodiscard]] Result<nlohmann::json> replace_project_sections(
    session::Session& session, ByteView dek, SectionWriteContext& context,
    std::vector<endpoints::SealedEntry> entries, std::vector<endpoints::RemovedSectionItem> removed);

// The name trimmed; Config "project section name must be non-empty" when blank.
[[nodiscard]] Result<SecretString> check_section_name(const SecretString& name);

// {name} sealed under the section key at its epoch, else under the data key.
[[nodiscard]] Result<std::string> seal_section_name(ByteView dek, const std::optional<sharing::KeyAtEpoch>& key,
                                                    std::string_view section_id, const SecretString& name);

// A section's name: absent without content; needs a newer client for a blob of
// a later scheme (not even tried); else whatever the project's keys give.
view::SealedContentState<records::NamedContent> open_section_name(const SectionWriteContext& context,
                                                                  const records::ProjectSection& section,
                                                                  ByteView dek);

// The catalogue as it stands, ciphertext untouched: writes never re-seal a
// section they do not change. A section without content is refused.
[[nodiscard]] Result<std::vector<endpoints::SealedEntry>> existing_section_entries(
    std::span<const records::ProjectSection> sections);

// The key at exactly that epoch; Refused as a stale keyring otherwise.
[[nodiscard]] Result<sharing::KeyAtEpoch> authoritative_section_key(const sharing::ResourceKeyring& ring,
                                                                    std::string_view project_id,
                                                                    std::uint8_t epoch);

// {projectId, sections: [{id, name, sortOrder}]}; a row whose name is missing
// or does not open carries "__undecryptable": ["name"], one sealed by a newer
// client "__needs_newer_client": ["name"].
nlohmann::json sections_view(const records::Project& project, ByteView dek, const view::ViewKeys& keys);

}  // namespace korvella::core::projects
