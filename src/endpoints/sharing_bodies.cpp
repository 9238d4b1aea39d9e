/*
 * Gives the sharing requests and the smaller records beside them static tables that bind each
 * member to its JSON key. The helper chosen for a field settles what absence means: always writes
 * the key, omitted_when_absent leaves it out, and null_when_absent writes null. Overloads on
 * BodyTag<T> select the table for a type. Role names are also converted to and from a pair of
 * flags here, and key material is turned into JSON text without a table.
 */
#include "endpoints/sharing_bodies.hpp"

#include <array>
#include <utility>

#include "endpoints/body_fields.hpp"

namespace korvella::endpoints {

using body::always;
using body::null_when_absent;
using body::omitted_when_absent;

namespace {

// Each pair is can_write, then can_comment. The size 3 is part of the type, so a new role needs it
// raised along with its row, and role_of_flags has to learn the role too.
constexpr std::array<std::pair<std::string_view, RoleFlags>, 3> k_role_flags{{
    {"viewer", {false, false}},
    {"commenter", {false, true}},
    {"editor", {true, true}},
}};

}  // namespace

// The match is exact and case-sensitive: "editor" gives both flags, "Editor" gives nullopt. An
// unknown name therefore stays distinct from "viewer", whose flags are both false.
std::optional<RoleFlags> role_flags(std::string_view role) {
  for (const auto& [name, flags] : k_role_flags)
    if (name == role) return flags;
  return std::nullopt;
}

// Undoes role_flags for its three rows. can_write is tested first, so write without comment, which
// no row has, also reads as "editor", and role_flags would then give back both flags.
std::string_view role_of_flags(RoleFlags flags) {
  if (flags.can_write) return "editor";
  return flags.can_comment ? "commenter" : "viewer";
}

const BodyTable& body_table(BodyTag<PublishSharingKeyRequest>) {
  using R = PublishSharingKeyRequest;
  static constexpr BodyField fields[] = {
      always<&R::x25519_public_key>("x25519PublicKey"),
      always<&R::ed25519_public_key>("ed25519PublicKey"),
      omitted_when_absent<&R::signature>("signature"),
  };
  // Static because the function returns a reference to it; a plain local would be gone before the
  // caller could read it. The same holds for the tables below.
  static constexpr BodyTable table{"PublishSharingKeyRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<ShareCalendarRequest>) {
  using R = ShareCalendarRequest;
  // Unlike CreateGrantRequest, a calendar share carries no sealed key, role or epoch: the
  // connection and the email are the whole body.
  static constexpr BodyField fields[] = {
      always<&R::connection_id>("connectionId"),
      always<&R::member_email>("memberEmail"),
  };
  static constexpr BodyTable table{"ShareCalendarRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<CreateShareInviteRequest>) {
  using R = CreateShareInviteRequest;
  // Holds the plain flags but no key. The sealed key and role travel in SealShareInviteRequest, a
  // request of its own.
  static constexpr BodyField fields[] = {
      always<&R::invitee_email>("inviteeEmail"),
      always<&R::can_write>("canWrite"),
      always<&R::can_comment>("canComment"),
      omitted_when_absent<&R::expires_at>("expiresAt"),
  };
  static constexpr BodyTable table{"CreateShareInviteRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<GrantEpochKey>) {
  using R = GrantEpochKey;
  // The epoch stands beside the sealed key because an entry has to say for itself which epoch its
  // key belongs to.
  static constexpr BodyField fields[] = {
      always<&R::key_epoch>("keyEpoch"),
      always<&R::sealed_rk>("sealedRk"),
      omitted_when_absent<&R::member_public_key_id>("memberPublicKeyId"),
  };
  static constexpr BodyTable table{"GrantEpochKey", fields};
  return table;
}

const BodyTable& body_table(BodyTag<CreateGrantRequest>) {
  using R = CreateGrantRequest;
  // memberEmail and memberAgentId are both left out when absent, and the table asks for neither,
  // so naming the member is up to the caller. With all five optional members absent, six keys
  // remain. A viewer's flags are still written, as two false values.
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::member_email>("memberEmail"),
      always<&R::sealed_rk>("sealedRk"),
      always<&R::sealed_role>("sealedRole"),
      always<&R::role_signer_public_key_id>("roleSignerPublicKeyId"),
      always<&R::key_epoch>("keyEpoch"),
      always<&R::can_write>("canWrite"),
      always<&R::can_comment>("canComment"),
      omitted_when_absent<&R::sealed_label>("sealedLabel"),
      omitted_when_absent<&R::member_agent_id>("memberAgentId"),
      omitted_when_absent<&R::member_public_key_id>("memberPublicKeyId"),
      omitted_when_absent<&R::epoch_keys>("epochKeys"),
  };
  static constexpr BodyTable table{"CreateGrantRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<ChangeGrantRoleRequest>) {
  using R = ChangeGrantRoleRequest;
  // The role travels twice, sealed and as plain flags, so a caller must take both from the same
  // role. For "commenter" the flags are canWrite false and canComment true, as role_flags gives
  // them.
  static constexpr BodyField fields[] = {
      always<&R::sealed_role>("sealedRole"),
      always<&R::role_signer_public_key_id>("roleSignerPublicKeyId"),
      always<&R::can_write>("canWrite"),
      always<&R::can_comment>("canComment"),
  };
  static constexpr BodyTable table{"ChangeGrantRoleRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<PutResourceKeyRequest>) {
  using R = PutResourceKeyRequest;
  // Serves both put_task_key and put_project_key: the id and the kind of resource are in the path,
  // so the body names neither.
  static constexpr BodyField fields[] = {
      always<&R::wrapped_rk_dek>("wrappedRkDek"),
      always<&R::key_epoch>("keyEpoch"),
  };
  static constexpr BodyTable table{"PutResourceKeyRequest", fields};
  return table;
}

// The record as the service sends it; every writer fills the child epoch, so
// the key is always there (null only for a wrap read back without one).
const BodyTable& body_table(BodyTag<records::ResourceKeyWrap>) {
  using R = records::ResourceKeyWrap;
  static constexpr BodyField fields[] = {
      always<&R::child_resource_id>("childResourceId"),
      always<&R::wrapped_child_key>("wrappedChildKey"),
      always<&R::parent_key_epoch>("parentKeyEpoch"),
      null_when_absent<&R::child_key_epoch>("childKeyEpoch"),
  };
  static constexpr BodyTable table{"ResourceKeyWrap", fields};
  return table;
}

const BodyTable& body_table(BodyTag<PutResourceWrapsRequest>) {
  using R = PutResourceWrapsRequest;
  // The list sits under a key instead of being the top-level value, and the key is written even
  // when the list is empty.
  static constexpr BodyField fields[] = {
      always<&R::items>("items"),
  };
  static constexpr BodyTable table{"PutResourceWrapsRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<PutSeriesBlobRequest>) {
  using R = PutSeriesBlobRequest;
  // The series id is not a key here because it fills the "{}" of the path. SeriesBlobWrite, which
  // stands for one series inside a larger body, has to carry it as recurrenceSeriesId.
  static constexpr BodyField fields[] = {
      always<&R::key_epoch>("keyEpoch"),
      always<&R::resource_id>("resourceId"),
      always<&R::encrypted_content>("encryptedContent"),
  };
  static constexpr BodyTable table{"PutSeriesBlobRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<CreateShareLinkRequest>) {
  using R = CreateShareLinkRequest;
  // The two limits are independent of each other: a link with neither is sent with just the
  // wrapped key and its epoch.
  static constexpr BodyField fields[] = {
      always<&R::wrapped_rk_fragment>("wrappedRkFragment"),
      always<&R::key_epoch>("keyEpoch"),
      omitted_when_absent<&R::expires_at>("expiresAt"),
      omitted_when_absent<&R::max_views>("maxViews"),
  };
  static constexpr BodyTable table{"CreateShareLinkRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<SealShareInviteRequest>) {
  using R = SealShareInviteRequest;
  // Neither email nor plain flags appear: CreateShareInviteRequest carries those, and the path
  // names the invite.
  static constexpr BodyField fields[] = {
      always<&R::sealed_rk>("sealedRk"),
      always<&R::sealed_role>("sealedRole"),
      always<&R::role_signer_public_key_id>("roleSignerPublicKeyId"),
      always<&R::key_epoch>("keyEpoch"),
      omitted_when_absent<&R::member_public_key_id>("memberPublicKeyId"),
  };
  static constexpr BodyTable table{"SealShareInviteRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<RemainingMemberKey>) {
  using R = RemainingMemberKey;
  // Names the member by email or agent id as CreateGrantRequest does, but has no epoch of its own;
  // AdvanceEpochRequest states keyEpoch once, next to remainingMembers.
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::member_email>("memberEmail"),
      always<&R::sealed_rk>("sealedRk"),
      omitted_when_absent<&R::member_agent_id>("memberAgentId"),
      omitted_when_absent<&R::member_public_key_id>("memberPublicKeyId"),
  };
  static constexpr BodyTable table{"RemainingMemberKey", fields};
  return table;
}

const BodyTable& body_table(BodyTag<SeriesBlobWrite>) {
  using R = SeriesBlobWrite;
  static constexpr BodyField fields[] = {
      always<&R::recurrence_series_id>("recurrenceSeriesId"),
      always<&R::resource_id>("resourceId"),
      always<&R::key_epoch>("keyEpoch"),
      always<&R::encrypted_content>("encryptedContent"),
  };
  static constexpr BodyTable table{"SeriesBlobWrite", fields};
  return table;
}

const BodyTable& body_table(BodyTag<LabelProjection>) {
  using R = LabelProjection;
  // The label's content is readable only with the key of the right epoch, so the two must be set
  // together.
  static constexpr BodyField fields[] = {
      always<&R::label_id>("labelId"),
      always<&R::key_epoch>("keyEpoch"),
      always<&R::encrypted_content>("encryptedContent"),
  };
  static constexpr BodyTable table{"LabelProjection", fields};
  return table;
}

const BodyTable& body_table(BodyTag<AdvanceEpochRequest>) {
  using R = AdvanceEpochRequest;
  // The path holds only the resource id, so the kind has to be in the body. The three lists are
  // always written: an epoch change with no series or labels sends those keys with empty lists,
  // and orgSealedRk is the one key that can be missing.
  static constexpr BodyField fields[] = {
      always<&R::resource_kind>("resourceKind"),
      always<&R::owner_wrapped_rk_dek>("ownerWrappedRkDek"),
      always<&R::key_epoch>("keyEpoch"),
      always<&R::remaining_members>("remainingMembers"),
      always<&R::series_blobs>("seriesBlobs"),
      always<&R::label_projections>("labelProjections"),
      omitted_when_absent<&R::org_sealed_rk>("orgSealedRk"),
  };
  static constexpr BodyTable table{"AdvanceEpochRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<LeafMemberKey>) {
  using R = LeafMemberKey;
  // Identifies the member by user id and type, not by email as RemainingMemberKey can. Both
  // expected values are always written, so the caller must have the member's status version and
  // X25519 public key at hand before it builds an entry.
  static constexpr BodyField fields[] = {
      always<&R::member_user_id>("memberUserId"),
      always<&R::member_type>("memberType"),
      always<&R::sealed_rk>("sealedRk"),
      omitted_when_absent<&R::member_public_key_id>("memberPublicKeyId"),
      always<&R::expected_status_version>("expectedStatusVersion"),
      always<&R::expected_x25519_public_key>("expectedX25519PublicKey"),
  };
  static constexpr BodyTable table{"LeafMemberKey", fields};
  return table;
}

const BodyTable& body_table(BodyTag<records::ProjectLeafSnapshot>) {
  using R = records::ProjectLeafSnapshot;
  // Absent ids are left out, not written as null as in ResourceKeyWrap: a snapshot with neither id
  // has contentVersion as its only key.
  static constexpr BodyField fields[] = {
      always<&R::content_version>("contentVersion"),
      omitted_when_absent<&R::parent_task_id>("parentTaskId"),
      omitted_when_absent<&R::resource_id>("resourceId"),
  };
  static constexpr BodyTable table{"ProjectLeafSnapshot", fields};
  return table;
}

const BodyTable& body_table(BodyTag<RotateProjectLeafRequest>) {
  using R = RotateProjectLeafRequest;
  // Repeats the wrapped key and the two epochs of ResourceKeyWrap, but here childKeyEpoch is
  // required and not nullable. Parent and child epochs count separately, so swapping them would
  // still give a well-formed body with the wrong meaning.
  static constexpr BodyField fields[] = {
      always<&R::project_id>("projectId"),
      omitted_when_absent<&R::owner_wrapped_rk_dek>("ownerWrappedRkDek"),
      always<&R::wrapped_child_key>("wrappedChildKey"),
      always<&R::parent_key_epoch>("parentKeyEpoch"),
      always<&R::child_key_epoch>("childKeyEpoch"),
      always<&R::direct_member_keys>("directMemberKeys"),
      always<&R::series_blobs>("seriesBlobs"),
      always<&R::operation_id>("operationId"),
      always<&R::snapshot>("snapshot"),
  };
  static constexpr BodyTable table{"RotateProjectLeafRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<ReadMaterialsRequest>) {
  using R = ReadMaterialsRequest;
  // Both lists are always written, so a caller with no wrap parents to ask about still sends that
  // key.
  static constexpr BodyField fields[] = {
      always<&R::resource_ids>("resourceIds"),
      always<&R::wrap_parent_resource_ids>("wrapParentResourceIds"),
  };
  static constexpr BodyTable table{"ReadMaterialsRequest", fields};
  return table;
}

// Returns text instead of using a table, since the record has its own serialiser; put_key_material
// parses the text back into a body. A serialiser error keeps its own message behind the "builder
// error: " prefix and comes out as an http error.
Result<std::string> json_body_key_material(const records::KeyMaterial& material) {
  auto text = records::serialize_key_material(material);
  if (!text) return std::unexpected(CliError::http("builder error: " + text.error().display()));
  // *text is an lvalue, so returning it without the move would copy the whole string.
  return std::move(*text);
}

}  // namespace korvella::endpoints
