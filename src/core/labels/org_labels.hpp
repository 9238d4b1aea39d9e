#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/organizations/org_key.hpp"
#include "crypto/resource_keyring.hpp"
#include "endpoints/organization_bodies.hpp"
#include "records/content_documents.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

// An organization's label catalogue, sealed under the organization content
// key with the binding "orglabel:{orgId}:{labelId}" at the organization key
// epoch, and the per-project copies (projections) that its writes re-seal.
// Only admins hold the organization key, so everything here but the delete is
// admin work.
//
// Organization label view: {id, orgId, scope: "organization", name, color,
// taskCount, projectionCount, orgKeyEpoch}, with "__undecryptable": ["name"]
// when content is there but did not open.
namespace korvella::core::labels {

// The organization, its current private key, and the content key of every
// epoch this account's grants open: a catalogue entry opens with the key of
// the epoch it carries, so entries not yet re-sealed after a rotation stay
// readable. Every key wipes itself.
struct OrgLabelKeys {
  records::Organization org;
  organizations::HeldOrgKey key;
  crypto::ResourceKeyring content_keys;
};
[[nodiscard]] Result<OrgLabelKeys> open_org_label_key(session::Session& session, std::string_view org_id);

// A catalogue entry's content, opened at exactly the epoch it carries;
// nothing on any fault (no such key, an epoch outside 0..255, tampering).
std::optional<records::NamedContent> open_org_label_content(const records::OrganizationLabel& label,
                                                            const crypto::ResourceKeyring& content_keys);

// The organization label view; without content keys nothing is opened. Never fails.
nlohmann::json open_org_label(const records::OrganizationLabel& label, const crypto::ResourceKeyring* content_keys);

// The views of the catalogue in the service's order (a JSON array).
[[nodiscard]] Result<nlohmann::json> list_org_labels(session::Session& session, std::string_view org_id);

// What a catalogue write sends: the entry sealed at the current organization
// epoch and, when asked for, a projection for every organization project whose
// projection history holds the label, each at that project's current key epoch.
struct OrgLabelWrite {
  std::string encrypted_content;
  std::int32_t org_key_epoch = 0;
  std::vector<endpoints::OrgLabelProjection> projections;
};
[[nodiscard]] Result<OrgLabelWrite> project_label_projections(session::Session& session, ByteView dek,
                                                              std::string_view org_id, std::string_view label_id,
                                                              const records::NamedContent& content,
                                                              bool make_projections);

// A new catalogue entry (no projection: projects receive it from the web app
// or when a task there first gets it). Applied with the organization label
// view, opened with the keys this call already opened: once the service has
// the entry, the call reports it applied.
[[nodiscard]] Result<OpOutcome> create_org_label(session::Session& session, ByteView dek, std::string_view org_id,
                                                 const SecretString& name);

// When the preview of a rename is answered: at once from the arguments (the
// MCP tool), or after the catalogue was read with the organization key (the
// command line), so that a preview is refused where the rename would be.
enum class OrgLabelPreview { from_arguments, after_catalogue_read };

// A new name for a catalogue entry, keeping its colour and description, with
// every existing projection re-sealed. The preview is
// "update_organization_label" {orgId, id, proposed {name}}. An entry whose
// content does not open with any key this account holds is refused rather
// than sealed over.
[[nodiscard]] Result<OpOutcome> update_org_label(session::Session& session, ByteView dek,
                                                 std::string_view org_id, std::string_view label_id,
                                                 const SecretString& name, bool apply,
                                                 OrgLabelPreview preview = OrgLabelPreview::from_arguments);

// Needs no key. Preview "delete_organization_label" {orgId, id}; Applied
// {deleted: true, orgId, id}.
[[nodiscard]] Result<OpOutcome> delete_org_label(session::Session& session, std::string_view org_id,
                                                 std::string_view label_id, bool apply);

}  // namespace korvella::core::labels
