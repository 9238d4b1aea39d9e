/*
 * Holds the JSON field tables for resource keys in their wrapped and sealed forms, for the lists
 * that carry them and for sealed series content. Each overload is chosen by its tag type, and a
 * list's table relies on its element's table for the entries. Element fields are required, with
 * one optional epoch in ResourceKeyWrap, while the fields of the list records are defaulted, so a
 * missing list reads as empty but an incomplete key is an error.
 */
#include "records/resource_keys.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

// Holds the same two fields as ResourceKeyEpoch below but in the opposite order, which matters to
// the array form: ["abc", 3] fits this record and [3, "abc"] the other. The two tables cannot be
// merged.
const json::RecordTable& record_table(json::Tag<ResourceKey>) {
  static constexpr json::FieldSpec fields[] = {
      field<&ResourceKey::wrapped_rk_dek>("wrappedRkDek", required),
      field<&ResourceKey::key_epoch>("keyEpoch", required),
  };
  static constexpr json::RecordTable table{"ResourceKey", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ResourceKeyEpoch>) {
  static constexpr json::FieldSpec fields[] = {
      field<&ResourceKeyEpoch::key_epoch>("keyEpoch", required),
      field<&ResourceKeyEpoch::wrapped_rk_dek>("wrappedRkDek", required),
  };
  static constexpr json::RecordTable table{"ResourceKeyEpoch", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ResourceKeyEpochs>) {
  static constexpr json::FieldSpec fields[] = {field<&ResourceKeyEpochs::epochs>("epochs", defaulted)};
  static constexpr json::RecordTable table{"ResourceKeyEpochs", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<EpochKey>) {
  static constexpr json::FieldSpec fields[] = {
      field<&EpochKey::key_epoch>("keyEpoch", required),
      field<&EpochKey::sealed_rk>("sealedRk", required),
  };
  static constexpr json::RecordTable table{"EpochKey", fields};
  return table;
}

// An empty object reads as no keys and no current epoch. The missing epoch stays nullopt and is
// not turned into 0, which would look like an actual epoch.
const json::RecordTable& record_table(json::Tag<EpochKeyring>) {
  static constexpr json::FieldSpec fields[] = {
      field<&EpochKeyring::keys>("keys", defaulted),
      field<&EpochKeyring::current_epoch>("currentEpoch", defaulted),
  };
  static constexpr json::RecordTable table{"EpochKeyring", fields};
  return table;
}

// Repeats the keys of EpochKey because tables are found by type; a change to one record's JSON
// does not carry over to the other.
const json::RecordTable& record_table(json::Tag<OrgResourceKey>) {
  static constexpr json::FieldSpec fields[] = {
      field<&OrgResourceKey::key_epoch>("keyEpoch", required),
      field<&OrgResourceKey::sealed_rk>("sealedRk", required),
  };
  static constexpr json::RecordTable table{"OrgResourceKey", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<OrgResourceKeyList>) {
  static constexpr json::FieldSpec fields[] = {field<&OrgResourceKeyList::keys>("keys", defaulted)};
  static constexpr json::RecordTable table{"OrgResourceKeyList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<SeriesBlob>) {
  static constexpr json::FieldSpec fields[] = {
      field<&SeriesBlob::key_epoch>("keyEpoch", required),
      field<&SeriesBlob::resource_id>("resourceId", required),
      field<&SeriesBlob::encrypted_content>("encryptedContent", required),
  };
  static constexpr json::RecordTable table{"SeriesBlob", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<SeriesBlobList>) {
  static constexpr json::FieldSpec fields[] = {field<&SeriesBlobList::blobs>("blobs", defaulted)};
  static constexpr json::RecordTable table{"SeriesBlobList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ResourceKeyWrap>) {
  using R = ResourceKeyWrap;
  // The child epoch is optional and not defaulted: the array form needs its fourth element, null
  // when there is no epoch, so that a short array is not taken for a wrap with the older binding.
  static constexpr json::FieldSpec fields[] = {
      field<&R::child_resource_id>("childResourceId", required),
      field<&R::wrapped_child_key>("wrappedChildKey", required),
      field<&R::parent_key_epoch>("parentKeyEpoch", required),
      field<&R::child_key_epoch>("childKeyEpoch", optional),
  };
  static constexpr json::RecordTable table{"ResourceKeyWrap", fields};
  return table;
}

}  // namespace korvella::records
