/*
 * Describes the JSON of re-sealing tasks: the route that names the key for one task, and the
 * per-item results of a batch. The record_table overloads bind JSON keys to members, and the
 * reading functions below pass the record type to json::read, which looks the table up by that
 * type.
 */
#include "records/rekey.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<TaskRekeyRoute>) {
  using R = TaskRekeyRoute;
  using enum json::Presence;
  // The three flags are required, so an answer without "invalid" is an error and does not read as
  // a valid route through the member's false initializer.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::canonical_resource_id>("canonicalResourceId", required),
      json::field<&R::authority_resource_id>("authorityResourceId", required),
      json::field<&R::key_epoch>("keyEpoch", required),
      json::field<&R::authority_key_epoch>("authorityKeyEpoch", required),
      json::field<&R::uses_project_key_directly>("usesProjectKeyDirectly", required),
      json::field<&R::is_private>("isPrivate", required),
      json::field<&R::invalid>("invalid", required),
  };
  static constexpr json::RecordTable table{"TaskRekeyRoute", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<RekeyBatchItemResult>) {
  using R = RekeyBatchItemResult;
  using enum json::Presence;
  // Only reason may be missing; it then stays empty, so a caller must not count on a text even
  // when applied is false.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::id>("id", required),
      json::field<&R::applied>("applied", required),
      json::field<&R::reason>("reason", defaulted),
  };
  static constexpr json::RecordTable table{"RekeyBatchItemResult", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<RekeyBatchResponse>) {
  static constexpr json::FieldSpec fields[] = {
      json::field<&RekeyBatchResponse::results>("results", json::Presence::required),
  };
  static constexpr json::RecordTable table{"RekeyBatchResponse", fields};
  return table;
}

json::ReadResult<TaskRekeyRoute> deserialize_task_rekey_route(json::Reader& reader) {
  return json::read<TaskRekeyRoute>(reader);
}

// Looks the key up in the very table the reader uses, so a field added or renamed there changes
// both together.
std::size_t task_rekey_route_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<TaskRekeyRoute>{}), key);
}

json::ReadResult<RekeyBatchResponse> deserialize_rekey_batch_response(json::Reader& reader) {
  return json::read<RekeyBatchResponse>(reader);
}

json::ReadResult<RekeyBatchItemResult> deserialize_rekey_batch_item_result(json::Reader& reader) {
  return json::read<RekeyBatchItemResult>(reader);
}

json::ReadResult<std::vector<RekeyBatchItemResult>> read_rekey_batch_item_result_array(json::Reader& reader) {
  return json::read<std::vector<RekeyBatchItemResult>>(reader);
}

}  // namespace korvella::records
