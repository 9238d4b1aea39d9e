#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/secret.hpp"
#include "json/type_info.hpp"
#include "records/sharing.hpp"

// Public read-only links of a shared task, what a link serves, and the member
// roster of a shared resource.
namespace korvella::records {

struct ShareLinkCreated {
  crypto::SecretString raw_token;  // the link token; no other answer carries it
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

}  // namespace korvella::records
