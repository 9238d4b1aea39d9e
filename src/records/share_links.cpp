/*
 * Ties the answers about public links and the member roster to their JSON keys and reads them. A
 * lookup table per record is chosen through json::Tag, and the functions at the end pass the
 * caller's reader to json::read for the wanted type. Records nest: a ShareLinkContent holds rows
 * and a roster holds members, so a change to an inner table also changes the outer answer.
 */
#include "records/share_links.hpp"

#include "json/codec.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<ShareLinkCreated>) {
  using R = ShareLinkCreated;
  // `link` is a whole ShareLink, whose table stands in sharing.cpp; new keys for link metadata
  // belong there and then reach ShareLinkList too.
  static constexpr json::FieldSpec fields[] = {
      field<&R::raw_token>("rawToken", required),
      field<&R::link>("link", required),
  };
  static constexpr json::RecordTable table{"ShareLinkCreated", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ShareLinkList>) {
  static constexpr json::FieldSpec fields[] = {field<&ShareLinkList::links>("links", defaulted)};
  static constexpr json::RecordTable table{"ShareLinkList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ShareLinkContentRow>) {
  using R = ShareLinkContentRow;
  // The content is defaulted into an optional, so callers must handle a row that has an id and no
  // sealed content.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
  };
  static constexpr json::RecordTable table{"ShareLinkContentRow", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ShareLinkContent>) {
  using R = ShareLinkContent;
  // keyEpoch is required because its member starts at 0: a missing epoch would otherwise pass for
  // epoch 0.
  static constexpr json::FieldSpec fields[] = {
      field<&R::wrapped_rk_fragment>("wrappedRkFragment", required),
      field<&R::key_epoch>("keyEpoch", required),
      field<&R::rows>("rows", defaulted),
  };
  static constexpr json::RecordTable table{"ShareLinkContent", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ResourceMember>) {
  using R = ResourceMember;
  // isOwner is required, unlike the role flags of an invitation or grant, so a member without it
  // is not quietly taken for a non-owner.
  static constexpr json::FieldSpec fields[] = {
      field<&R::user_id>("userId", required),
      field<&R::display_name>("displayName", required),
      field<&R::role>("role", required),
      field<&R::is_owner>("isOwner", required),
  };
  static constexpr json::RecordTable table{"ResourceMember", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ResourceMemberList>) {
  static constexpr json::FieldSpec fields[] = {field<&ResourceMemberList::members>("members", defaulted)};
  static constexpr json::RecordTable table{"ResourceMemberList", fields};
  return table;
}

json::ReadResult<ShareLinkCreated> deserialize_share_link_created(json::Reader& reader) {
  return json::read<ShareLinkCreated>(reader);
}
json::ReadResult<ShareLinkList> deserialize_share_link_list(json::Reader& reader) {
  return json::read<ShareLinkList>(reader);
}
json::ReadResult<ShareLinkContentRow> deserialize_share_link_content_row(json::Reader& reader) {
  return json::read<ShareLinkContentRow>(reader);
}
json::ReadResult<std::vector<ShareLinkContentRow>> read_share_link_content_row_array(json::Reader& reader) {
  // Reads the rows without the wrapped key and epoch that surround them in ShareLinkContent.
  return json::read<std::vector<ShareLinkContentRow>>(reader);
}
json::ReadResult<ShareLinkContent> deserialize_share_link_content(json::Reader& reader) {
  return json::read<ShareLinkContent>(reader);
}
json::ReadResult<ResourceMember> deserialize_resource_member(json::Reader& reader) {
  return json::read<ResourceMember>(reader);
}
json::ReadResult<std::vector<ResourceMember>> read_resource_member_array(json::Reader& reader) {
  return json::read<std::vector<ResourceMember>>(reader);
}
json::ReadResult<ResourceMemberList> deserialize_resource_member_list(json::Reader& reader) {
  return json::read<ResourceMemberList>(reader);
}

}  // namespace korvella::records
