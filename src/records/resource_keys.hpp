#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/type_info.hpp"

// The forms in which the service holds a resource key, per key epoch: wrapped
// under the owner's data key, sealed to a member's or an organization's X25519
// key, or wrapped under a parent project's key. Nothing here opens them. Every
// epoch is kept as any 32-bit value; the key operations judge the range.
namespace korvella::records {

// The owner's key of one epoch. The wrapped key comes first in the array form.
struct ResourceKey {
  std::string wrapped_rk_dek;
  std::int32_t key_epoch = 0;
};

struct ResourceKeyEpoch {
  std::int32_t key_epoch = 0;
  std::string wrapped_rk_dek;
};

struct ResourceKeyEpochs {
  std::vector<ResourceKeyEpoch> epochs;
};

// A member's key of one epoch, sealed to the account's sharing key.
struct EpochKey {
  std::int32_t key_epoch = 0;
  std::string sealed_rk;
};

struct EpochKeyring {
  std::vector<EpochKey> keys;
  std::optional<std::int32_t> current_epoch;
};

// A project key of one epoch sealed to the organization's key. Same shape as
// EpochKey, but a record of its own.
struct OrgResourceKey {
  std::int32_t key_epoch = 0;
  std::string sealed_rk;
};

struct OrgResourceKeyList {
  std::vector<OrgResourceKey> keys;
};

// A recurring series' default content sealed under one epoch of a resource key.
struct SeriesBlob {
  std::int32_t key_epoch = 0;
  std::string resource_id;
  std::string encrypted_content;
};

struct SeriesBlobList {
  std::vector<SeriesBlob> blobs;
};

// A child task's key wrapped under one epoch of its parent project's key. With a
// child epoch the wrap is bound to both ids and both epochs, without it to the
// older binding; so the array form must say which, even if only with null.
struct ResourceKeyWrap {
  std::string child_resource_id;
  std::string wrapped_child_key;
  std::int32_t parent_key_epoch = 0;
  std::optional<std::int32_t> child_key_epoch;
};

const json::RecordTable& record_table(json::Tag<ResourceKey>);
const json::RecordTable& record_table(json::Tag<ResourceKeyEpoch>);
const json::RecordTable& record_table(json::Tag<ResourceKeyEpochs>);
const json::RecordTable& record_table(json::Tag<EpochKey>);
const json::RecordTable& record_table(json::Tag<EpochKeyring>);
const json::RecordTable& record_table(json::Tag<OrgResourceKey>);
const json::RecordTable& record_table(json::Tag<OrgResourceKeyList>);
const json::RecordTable& record_table(json::Tag<SeriesBlob>);
const json::RecordTable& record_table(json::Tag<SeriesBlobList>);
const json::RecordTable& record_table(json::Tag<ResourceKeyWrap>);

}  // namespace korvella::records
