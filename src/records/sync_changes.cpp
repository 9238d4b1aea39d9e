/*
 * Ties the pages and entries of the change feed to their JSON keys and reads them through
 * json::read. A SyncChanges page holds SyncChange entries, so the entry table applies both inside
 * a page and to entries read alone.
 */
#include "records/sync_changes.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<SyncChange>) {
  using R = SyncChange;
  using enum json::Presence;
  // eventType alone is defaulted, into a plain string, so an absent one looks the same as an empty
  // one.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::sequence>("sequence", required),
      json::field<&R::surface>("surface", required),
      json::field<&R::entity_id>("entityId", required),
      json::field<&R::operation>("operation", required),
      json::field<&R::event_type>("eventType", defaulted),
      json::field<&R::occurred_at>("occurredAt", required),
  };
  static constexpr json::RecordTable table{"SyncChange", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<SyncChanges>) {
  using R = SyncChanges;
  using enum json::Presence;
  // hasMore is required: its member starts as false, so a missing key would otherwise look like
  // the last page. resyncRequired is an optional, which keeps absent apart from false.
  static constexpr json::FieldSpec fields[] = {
      json::field<&R::cursor>("cursor", required),
      json::field<&R::has_more>("hasMore", required),
      json::field<&R::changes>("changes", defaulted),
      json::field<&R::resync_required>("resyncRequired", defaulted),
  };
  static constexpr json::RecordTable table{"SyncChanges", fields};
  return table;
}

json::ReadResult<SyncChanges> deserialize_sync_changes(json::Reader& reader) {
  return json::read<SyncChanges>(reader);
}

json::ReadResult<SyncChange> deserialize_sync_change(json::Reader& reader) {
  return json::read<SyncChange>(reader);
}

json::ReadResult<std::vector<SyncChange>> read_sync_change_array(json::Reader& reader) {
  return json::read<std::vector<SyncChange>>(reader);
}

}  // namespace korvella::records
