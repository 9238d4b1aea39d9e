/*
 * Holds the field tables that turn organization records into JSON, for members, keys, invites,
 * labels and billing. Each overload is picked by its BodyTag and returns a static constexpr table,
 * so the reference lasts for the whole program. The wrapper around a field decides what an absent
 * value does: omitted_when_absent leaves the key out, null_when_absent writes it as null, and
 * always is for values that every body must carry. Changing a wrapper therefore changes what the
 * service receives, even though the record stays the same.
 */
#include "endpoints/organization_bodies.hpp"

#include "endpoints/body_fields.hpp"

namespace korvella::endpoints {

using body::always;
using body::null_when_absent;
using body::omitted_when_absent;

// Without a grantee and a member key id, the entry is written as kind, sealedBlob and keyEpoch
// alone.
const BodyTable& body_table(BodyTag<OrgKeyGrantItem>) {
  using R = OrgKeyGrantItem;
  static constexpr BodyField fields[] = {
      always<&R::kind>("kind"),
      omitted_when_absent<&R::grantee_user_id>("granteeUserId"),
      always<&R::sealed_blob>("sealedBlob"),
      always<&R::key_epoch>("keyEpoch"),
      omitted_when_absent<&R::member_public_key_id>("memberPublicKeyId"),
  };
  static constexpr BodyTable table{"OrgKeyGrantItem", fields};
  return table;
}

// The id is all that ties the content to its label in this object, so both keys are always
// written.
const BodyTable& body_table(BodyTag<ResealedLabel>) {
  using R = ResealedLabel;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
  };
  static constexpr BodyTable table{"ResealedLabel", fields};
  return table;
}

// The epoch is written next to the sealed value, so each entry states its own.
const BodyTable& body_table(BodyTag<OrgResourceKeyItem>) {
  using R = OrgResourceKeyItem;
  static constexpr BodyField fields[] = {
      always<&R::key_epoch>("keyEpoch"),
      always<&R::sealed_rk>("sealedRk"),
  };
  static constexpr BodyTable table{"OrgResourceKeyItem", fields};
  return table;
}

// Its epoch goes out as keyEpoch, a different key from the orgKeyEpoch of WriteOrgLabelRequest; a
// caller fills the two separately.
const BodyTable& body_table(BodyTag<OrgLabelProjection>) {
  using R = OrgLabelProjection;
  static constexpr BodyField fields[] = {
      always<&R::project_id>("projectId"),
      always<&R::key_epoch>("keyEpoch"),
      always<&R::encrypted_content>("encryptedContent"),
  };
  static constexpr BodyTable table{"OrgLabelProjection", fields};
  return table;
}

// The caller supplies the id. With no name and no grants set, id is the only key sent.
const BodyTable& body_table(BodyTag<CreateOrganizationRequest>) {
  using R = CreateOrganizationRequest;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      omitted_when_absent<&R::encrypted_name>("encryptedName"),
      omitted_when_absent<&R::org_key_grants>("orgKeyGrants"),
  };
  static constexpr BodyTable table{"CreateOrganizationRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<RenameOrganizationRequest>) {
  using R = RenameOrganizationRequest;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_name>("encryptedName"),
  };
  static constexpr BodyTable table{"RenameOrganizationRequest", fields};
  return table;
}

// The one table here that writes nulls. With a color of "red" and no glyph, the body is
// {"color":"red","glyph":null}; omitted_when_absent would drop the glyph key and the service would
// not see that it is unset.
const BodyTable& body_table(BodyTag<SetOrganizationAvatarRequest>) {
  using R = SetOrganizationAvatarRequest;
  static constexpr BodyField fields[] = {
      null_when_absent<&R::color>("color"),
      null_when_absent<&R::glyph>("glyph"),
  };
  static constexpr BodyTable table{"SetOrganizationAvatarRequest", fields};
  return table;
}

// The member is given by email, and the grants can be left out.
const BodyTable& body_table(BodyTag<AddOrgMemberRequest>) {
  using R = AddOrgMemberRequest;
  static constexpr BodyField fields[] = {
      always<&R::member_email>("memberEmail"),
      always<&R::role>("role"),
      omitted_when_absent<&R::org_key_grants>("orgKeyGrants"),
  };
  static constexpr BodyTable table{"AddOrgMemberRequest", fields};
  return table;
}

// The body does not say whose role changes, so the request has to name the member outside it.
const BodyTable& body_table(BodyTag<ChangeOrgMemberRoleRequest>) {
  using R = ChangeOrgMemberRoleRequest;
  static constexpr BodyField fields[] = {
      always<&R::role>("role"),
      omitted_when_absent<&R::org_key_grants>("orgKeyGrants"),
  };
  static constexpr BodyTable table{"ChangeOrgMemberRoleRequest", fields};
  return table;
}

// The new epoch and its grants always go together, while the name and labels are sent only when
// set. The service matches keys by their exact text, so the capital S in reSealedName and
// reSealedLabels has to stay.
const BodyTable& body_table(BodyTag<RotateOrganizationKeyRequest>) {
  using R = RotateOrganizationKeyRequest;
  static constexpr BodyField fields[] = {
      always<&R::new_key_epoch>("newKeyEpoch"),
      always<&R::new_grants>("newGrants"),
      omitted_when_absent<&R::re_sealed_name>("reSealedName"),
      omitted_when_absent<&R::re_sealed_labels>("reSealedLabels"),
  };
  static constexpr BodyTable table{"RotateOrganizationKeyRequest", fields};
  return table;
}

// Takes the same email and role as AddOrgMemberRequest but has no key for grants; without an
// expiry, expiresAt is not sent.
const BodyTable& body_table(BodyTag<CreateOrgInviteRequest>) {
  using R = CreateOrgInviteRequest;
  static constexpr BodyField fields[] = {
      always<&R::member_email>("memberEmail"),
      always<&R::role>("role"),
      omitted_when_absent<&R::expires_at>("expiresAt"),
  };
  static constexpr BodyTable table{"CreateOrgInviteRequest", fields};
  return table;
}

// The epoch is written even when sealedOk is absent, so a body can name an epoch without a sealed
// value.
const BodyTable& body_table(BodyTag<SealOrgInviteRequest>) {
  using R = SealOrgInviteRequest;
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::sealed_ok>("sealedOk"),
      always<&R::key_epoch>("keyEpoch"),
      omitted_when_absent<&R::member_public_key_id>("memberPublicKeyId"),
  };
  static constexpr BodyTable table{"SealOrgInviteRequest", fields};
  return table;
}

// The projections key is always present, while id appears only when the caller sets one.
const BodyTable& body_table(BodyTag<WriteOrgLabelRequest>) {
  using R = WriteOrgLabelRequest;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::org_key_epoch>("orgKeyEpoch"),
      always<&R::projections>("projections"),
      omitted_when_absent<&R::id>("id"),
  };
  static constexpr BodyTable table{"WriteOrgLabelRequest", fields};
  return table;
}

// Writes the list alone, with no epoch beside it; whatever an entry needs has to be inside the
// entry.
const BodyTable& body_table(BodyTag<PutOrgResourceKeysRequest>) {
  using R = PutOrgResourceKeysRequest;
  static constexpr BodyField fields[] = {
      always<&R::items>("items"),
  };
  static constexpr BodyTable table{"PutOrgResourceKeysRequest", fields};
  return table;
}

// The seat count is compulsory here, unlike in the two billing bodies below.
const BodyTable& body_table(BodyTag<ChangeSeatsRequest>) {
  using R = ChangeSeatsRequest;
  static constexpr BodyField fields[] = {
      always<&R::seats>("seats"),
  };
  static constexpr BodyTable table{"ChangeSeatsRequest", fields};
  return table;
}

// With no seat count set, the body has no keys, which differs from sending a count of 0.
const BodyTable& body_table(BodyTag<ResumeBillingRequest>) {
  using R = ResumeBillingRequest;
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::seats>("seats"),
  };
  static constexpr BodyTable table{"ResumeBillingRequest", fields};
  return table;
}

// Both keys are independent: a return path can be sent without seats, and seats without a return
// path.
const BodyTable& body_table(BodyTag<BillingSessionRequest>) {
  using R = BillingSessionRequest;
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::return_path>("returnPath"),
      omitted_when_absent<&R::seats>("seats"),
  };
  static constexpr BodyTable table{"BillingSessionRequest", fields};
  return table;
}

}  // namespace korvella::endpoints
