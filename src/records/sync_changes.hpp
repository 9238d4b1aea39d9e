#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace korvella::records {

// One entry of the metadata change feed. Every text is kept as sent; none is
// read as a closed set of values.
struct SyncChange {
  std::int64_t sequence = 0;
  std::string surface;
  std::string entity_id;
  std::string operation;
  std::string event_type;
  std::string occurred_at;
};

// One page of the change feed.
struct SyncChanges {
  std::int64_t cursor = 0;
  bool has_more = false;
  std::vector<SyncChange> changes;
  std::optional<bool> resync_required;
};

const json::RecordTable& record_table(json::Tag<SyncChange>);
const json::RecordTable& record_table(json::Tag<SyncChanges>);

json::ReadResult<SyncChanges> deserialize_sync_changes(json::Reader& reader);
json::ReadResult<SyncChange> deserialize_sync_change(json::Reader& reader);
json::ReadResult<std::vector<SyncChange>> read_sync_change_array(json::Reader& reader);

}  // namespace korvella::records
