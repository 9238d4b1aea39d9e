/*
 * Reads and writes an organization's label catalogue, whose entries are sealed under a content key
 * derived for each organization key epoch. Listing, creating and renaming start with
 * open_org_label_key, which finds the organization and builds the keyring. Writes are sealed at
 * the current epoch by seal_catalogue_write; a rename also seals a copy for each listed project of
 * the organization whose history holds the label, under that project's own key. All sealing is
 * done before the one write request goes out, so a failure on the way leaves the catalogue as it
 * was. Deleting needs no keys.
 */
#include "core/labels/org_labels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/sharing/keyrings.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/view/json_values.hpp"
#include "core/view/view_markers.hpp"
#include "crypto/org_keys.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/labels.hpp"
#include "endpoints/organizations.hpp"
#include "endpoints/projects.hpp"
#include "records/org_content.hpp"
#include "session/token_session.hpp"

namespace korvella::core::labels {
namespace {

// The projection of the label into one organization project at that project's
// current key epoch; nothing for a project whose history never held the label.
Result<std::optional<endpoints::OrgLabelProjection>> projection_for(session::Session& session, ByteView dek,
                                                                   const records::Project& project,
                                                                   std::string_view org_id,
                                                                   std::string_view label_id,
                                                                   const records::NamedContent& content) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto history, endpoints::list_project_labels_with_history(tokens, project.id));
  const bool held = std::ranges::any_of(history, [&](const auto& record) { return record.id == label_id; });
  // This comes before the resource key checks, so a project without a key stops the write only if
  // its history holds the label.
  if (!held) return std::optional<endpoints::OrgLabelProjection>();
  if (!project.resource_id) {
    return std::unexpected(
        CliError::refused(fmt::format("organization project {} has no project resource key", project.id)));
  }
  TRY_ASSIGN(const auto ring, sharing::load_resource_keyring(session, dek, std::nullopt,
                                                             records::ResourceKind::Project, *project.resource_id));
  // Sealing needs the key of the project's current epoch. A missing one is a refusal and not a
  // skip, because a skipped project would silently be absent from the write.
  const auto current = sharing::current_key(ring);
  if (!current) {
    return std::unexpected(
        CliError::refused(fmt::format("the current key for organization project {} is unavailable", project.id)));
  }
  // The epoch is sealed in and also sent beside the text, so a reader can pick the matching key.
  // It is the project's own epoch, separate from the organization's: an entry at organization
  // epoch 4 may have a projection at project epoch 2.
  TRY_ASSIGN(std::string sealed, records::seal_org_label_projection(content, current->key, org_id, project.id,
                                                                    label_id, current->epoch));
  return std::optional<endpoints::OrgLabelProjection>(
      endpoints::OrgLabelProjection{project.id, current->epoch, std::move(sealed)});
}

// The catalogue entry sealed at the current organization epoch, with the
// projections when asked for. Any refusal ends the whole write.
Result<OrgLabelWrite> seal_catalogue_write(session::Session& session, ByteView dek, const OrgLabelKeys& keys,
                                           std::string_view label_id, const records::NamedContent& content,
                                           bool make_projections) {
  // The epoch is checked and held as one byte here, since the key lookup, the sealing and the
  // request all use this value.
  TRY_ASSIGN(const std::uint8_t epoch, organizations::check_org_key_epoch(keys.org.current_org_key_epoch));
  // A write accepts only the current epoch's key. An account holding keys for epochs 1 and 2 while
  // the organization is at 3 fails here, though it can still read labels sealed at 1 or 2.
  const auto* content_key = sharing::key_at(keys.content_keys, epoch);
  if (content_key == nullptr) return std::unexpected(CryptoError::format("organization content key missing"));
  OrgLabelWrite write;
  write.org_key_epoch = epoch;
  TRY_ASSIGN(write.encrypted_content,
             records::seal_org_label(content, *content_key, keys.org.id, label_id, epoch));
  if (!make_projections) return write;

  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto projects, endpoints::list_projects(tokens));
  for (const auto& project : projects) {
    // Projects outside this organization are passed over before any request is made for them. Each
    // remaining one costs a history request, plus a key recovery when it held the label.
    if (project.org_id != keys.org.id) continue;
    TRY_ASSIGN(auto projection, projection_for(session, dek, project, keys.org.id, label_id, content));
    if (projection) write.projections.push_back(std::move(*projection));
  }
  return write;
}

// The result points into the caller's list, so it is valid only while that list lives unchanged.
// Null means no label has the id.
const records::OrganizationLabel* find_label(std::span<const records::OrganizationLabel> labels,
                                             std::string_view id) {
  const auto it = std::ranges::find_if(labels, [&](const auto& label) { return label.id == id; });
  return it == labels.end() ? nullptr : &*it;
}

}  // namespace

Result<OrgLabelKeys> open_org_label_key(session::Session& session, std::string_view org_id) {
  TRY_ASSIGN(auto org, organizations::find_organization(session, org_id));
  TRY_ASSIGN(auto epochs, organizations::open_org_key_epochs(session, org));
  crypto::ResourceKeyring content_keys;
  // Older epochs are included because a label stays sealed at the epoch of its last write. After a
  // move from epoch 2 to 3, a label last written at 2 still needs the key stored under 2. One
  // failed derivation fails the whole call.
  for (const auto& [epoch, private_key] : epochs.by_epoch) {
    TRY_ASSIGN(auto content_key, crypto::derive_org_content_key(private_key));
    sharing::insert_key(content_keys, epoch, std::move(content_key));
  }
  return OrgLabelKeys{std::move(org), std::move(epochs.current), std::move(content_keys)};
}

// Missing content, an unusable epoch, a key not held and a text that does not open all give the
// same empty result. A caller that must tell missing from unreadable has to check
// `encrypted_content` itself, as update_org_label does.
std::optional<records::NamedContent> open_org_label_content(const records::OrganizationLabel& label,
                                                            const crypto::ResourceKeyring& content_keys) {
  if (!label.encrypted_content) return std::nullopt;
  const auto epoch = sharing::key_epoch_of(label.org_key_epoch);
  if (!epoch) return std::nullopt;
  const auto* key = sharing::key_at(content_keys, *epoch);
  if (key == nullptr) return std::nullopt;
  // The ids and epoch are taken from the label and must match those it was sealed with, or the
  // text does not open.
  auto content = records::open_org_label(*label.encrypted_content, *key, label.org_id, label.id, *epoch);
  if (!content) return std::nullopt;
  return std::move(*content);
}

nlohmann::json open_org_label(const records::OrganizationLabel& label, const crypto::ResourceKeyring* content_keys) {
  // A null keyring still gives a full view, only with a null name and color.
  const auto content = content_keys ? open_org_label_content(label, *content_keys) : std::nullopt;
  return nlohmann::json{
      {"id", label.id},
      {"orgId", label.org_id},
      {"scope", "organization"},
      {"name", content ? view::secret_text(content->name) : nlohmann::json(nullptr)},
      {"color", content ? view::text_or_null(content->color) : nlohmann::json(nullptr)},
      {"taskCount", label.task_count},
      {"projectionCount", label.projection_count},
      {"orgKeyEpoch", label.org_key_epoch},
      {view::k_undecryptable_marker,
       view::unopened_name_marker(label.encrypted_content.has_value(), content.has_value())},
  };
}

Result<nlohmann::json> list_org_labels(session::Session& session, std::string_view org_id) {
  // Failing to open the keyring ends the listing with an error, whereas a single label that does
  // not open stays in the list with a null name.
  TRY_ASSIGN(const auto keys, open_org_label_key(session, org_id));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto labels, endpoints::list_org_labels(tokens, org_id));
  auto views = nlohmann::json::array();
  for (const auto& label : labels) views.push_back(open_org_label(label, &keys.content_keys));
  return views;
}

// Opens the keyring itself and returns the sealed write without sending it.
Result<OrgLabelWrite> project_label_projections(session::Session& session, ByteView dek, std::string_view org_id,
                                                std::string_view label_id, const records::NamedContent& content,
                                                bool make_projections) {
  TRY_ASSIGN(const auto keys, open_org_label_key(session, org_id));
  return seal_catalogue_write(session, dek, keys, label_id, content, make_projections);
}

Result<OpOutcome> create_org_label(session::Session& session, ByteView dek, std::string_view org_id,
                                   const SecretString& name) {
  const std::string id = crypto::new_uuid_v7();
  TRY_ASSIGN(const auto keys, open_org_label_key(session, org_id));
  // Projections are turned off because the id was made a moment ago, so no project can hold the
  // label yet.
  TRY_ASSIGN(auto write, seal_catalogue_write(session, dek, keys, id, records::NamedContent{.name = name}, false));
  session::TokenSessionOf tokens(session);
  // The id is sent along because the content is already sealed under it.
  TRY_ASSIGN(const auto created,
             endpoints::create_org_label(
                 tokens, org_id,
                 endpoints::WriteOrgLabelRequest{std::move(write.encrypted_content), write.org_key_epoch, {}, id}));
  return OpOutcome::applied(open_org_label(created, &keys.content_keys));
}

Result<OpOutcome> update_org_label(session::Session& session, ByteView dek, std::string_view org_id,
                                   std::string_view label_id, const SecretString& name, bool apply,
                                   OrgLabelPreview preview) {
  // Both kinds of preview give this same answer, built from the arguments; they differ in what is
  // checked beforehand.
  auto rename_preview = [&] {
    return OpOutcome::dry_run(
        "update_organization_label",
        {{"orgId", org_id}, {"id", label_id}, {"proposed", {{"name", view::secret_text(name)}}}});
  };
  // This kind of preview returns before any key is opened or request made, so it does not show
  // whether the label exists or opens.
  if (!apply && preview == OrgLabelPreview::from_arguments) return rename_preview();
  TRY_ASSIGN(const auto keys, open_org_label_key(session, org_id));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto labels, endpoints::list_org_labels(tokens, org_id));
  records::NamedContent content;
  // A rename reseals the whole document, so the stored one is opened first to keep its other
  // fields. A label that is not listed, or has no sealed content, skips this and is written with
  // the name alone.
  if (const auto* current = find_label(labels, label_id); current && current->encrypted_content) {
    auto stored = open_org_label_content(*current, keys.content_keys);
    if (!stored) {
      return std::unexpected(CliError::refused(fmt::format(
          "organization label {} does not open with the organization keys this account holds; refusing to "
          "rename it over a colour and description it could not read",
          label_id)));
    }
    content = std::move(*stored);
  }
  // Placed after the read so that a label that does not open refuses the preview as well as the
  // write.
  if (!apply) return rename_preview();
  // The new name is set only after the stored document has been moved in, which would otherwise
  // overwrite it.
  content.name = name;
  // Projections are made here so that projects holding the label receive the new name in the same
  // request as the catalogue.
  TRY_ASSIGN(auto write, seal_catalogue_write(session, dek, keys, label_id, content, true));
  // No id goes in the body, since the label is already named by `label_id`.
  TRY_ASSIGN(const auto updated,
             endpoints::update_org_label(tokens, org_id, label_id,
                                         endpoints::WriteOrgLabelRequest{std::move(write.encrypted_content),
                                                                         write.org_key_epoch,
                                                                         std::move(write.projections),
                                                                         std::nullopt}));
  return OpOutcome::applied(open_org_label(updated, &keys.content_keys));
}

Result<OpOutcome> delete_org_label(session::Session& session, std::string_view org_id, std::string_view label_id,
                                   bool apply) {
  if (!apply) return OpOutcome::dry_run("delete_organization_label", {{"orgId", org_id}, {"id", label_id}});
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_org_label(tokens, org_id, label_id));
  return OpOutcome::applied({{"deleted", true}, {"orgId", org_id}, {"id", label_id}});
}

}  // namespace korvella::core::labels
