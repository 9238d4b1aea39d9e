#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "json/record.hpp"
#include "records/sharing.hpp"

// Public read-only links of a shared task, what a link serves, and the member
// roster of a shared resource.
namespace korvella::records {

struct ShareLinkCreated {
  SecretString raw_token;  // the link token; no other answer carries it
  ShareLink link;
};

struct ShareLinkList {
  std::vector<ShareLink> links;
};

struct ShareLinkContentRow {
  std::string id;  // the task the row carries
  std::optional<std::string> encrypted_content;
};

// What GET /api/share/{token} serves: the resource key wrapped under the link's
// fragment key, and the rows sealed under the resource key.
struct ShareLinkContent {
  std::string wrapped_rk_fragment;
  std::int32_t key_epoch = 0;
  std::vector<ShareLinkContentRow> rows;
};

struct ResourceMember {
  std::string user_id;
  std::string display_name;  // the roster carries no e-mail addresses
  std::string role;
  bool is_owner = false;
};

struct ResourceMemberList {
  std::vector<ResourceMember> members;
};

const json::RecordTable& record_table(json::Tag<ShareLinkCreated>);
const json::RecordTable& record_table(json::Tag<ShareLinkList>);
const json::RecordTable& record_table(json::Tag<ShareLinkContentRow>);
const json::RecordTable& record_table(json::Tag<ShareLinkContent>);
const json::RecordTable& record_table(json::Tag<ResourceMember>);
const json::RecordTable& record_table(json::Tag<ResourceMemberList>);

json::ReadResult<ShareLinkCreated> deserialize_share_link_created(json::Reader& reader);
json::ReadResult<ShareLinkList> deserialize_share_link_list(json::Reader& reader);
json::ReadResult<ShareLinkContentRow> deserialize_share_link_content_row(json::Reader& reader);
json::ReadResult<std::vector<ShareLinkContentRow>> read_share_link_content_row_array(json::Reader& reader);
json::ReadResult<ShareLinkContent> deserialize_share_link_content(json::Reader& reader);
json::ReadResult<ResourceMember> deserialize_resource_member(json::Reader& reader);
json::ReadResult<std::vector<ResourceMember>> read_resource_member_array(json::Reader& reader);
json::ReadResult<ResourceMemberList> deserialize_resource_member_list(json::Reader& reader);

}  // namespace korvella::records
