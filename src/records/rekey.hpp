#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace korvella::records {

// Which key a task's content must be sealed under. Epochs are read with their
// whole 32-bit range; a negative pair marks a task with no key of its own yet,
// and the users check the 0..255 range of epochs in use.
struct TaskRekeyRoute {
  std::string canonical_resource_id;
  std::string authority_resource_id;
  std::int32_t key_epoch = 0;
  std::int32_t authority_key_epoch = 0;
  bool uses_project_key_directly = false;
  bool is_private = false;
  bool invalid = false;
};

struct RekeyBatchItemResult {
  std::string id;
  bool applied = false;
  std::optional<std::string> reason;
};

// The answer of a batch re-seal: one result per item.
struct RekeyBatchResponse {
  std::vector<RekeyBatchItemResult> results;
};

const json::RecordTable& record_table(json::Tag<TaskRekeyRoute>);
const json::RecordTable& record_table(json::Tag<RekeyBatchItemResult>);
const json::RecordTable& record_table(json::Tag<RekeyBatchResponse>);

json::ReadResult<TaskRekeyRoute> deserialize_task_rekey_route(json::Reader& reader);
std::size_t task_rekey_route_field_from_key(std::string_view key);
json::ReadResult<RekeyBatchResponse> deserialize_rekey_batch_response(json::Reader& reader);
json::ReadResult<RekeyBatchItemResult> deserialize_rekey_batch_item_result(json::Reader& reader);
json::ReadResult<std::vector<RekeyBatchItemResult>> read_rekey_batch_item_result_array(json::Reader& reader);

}  // namespace korvella::records
