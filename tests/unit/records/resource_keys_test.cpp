/*
 * Pins the JSON forms of the records that carry wrapped or sealed resource keys, alone and in
 * lists. Each test reads good documents through read_ok and checks the fields, then runs a table
 * of documents through expect_messages. Lists mix object and array elements on purpose, since both
 * forms may occur side by side. Key material stays as the text found in the document and is
 * compared undecoded.
 */
#include "records/resource_keys.hpp"

#include <gtest/gtest.h>

#include "records/record_cases.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_messages;
using testing::read_message;
using testing::read_ok;

TEST(ResourceKeyRecords, OwnedAndMemberKeys) {
  // The wrapped key comes first in this record's array form, unlike the others.
  ResourceKey key = read_ok<ResourceKey>(R"(["d3JhcHBlZA==",3])");
  EXPECT_EQ(key.wrapped_rk_dek, "d3JhcHBlZA==");
  EXPECT_EQ(key.key_epoch, 3);
  // Swapping the two array values fails at the first one, because position alone decides the
  // field. The epoch is an i32, so 2147483648 is out of range, and 1.5 is refused, not rounded.
  const Case keys[] = {
      {R"([3,"d3JhcHBlZA=="])", "invalid type: integer `3`, expected a string"},
      {R"({})", "missing field `wrappedRkDek`"},
      {R"({"wrappedRkDek":"w","keyEpoch":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"wrappedRkDek":"w","keyEpoch":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"(7)", "invalid type: integer `7`, expected struct ResourceKey"},
  };
  expect_messages<ResourceKey>(keys);

  // Here the epoch comes first in the array form. The values 0, 300 and -1 show that the epoch is
  // neither limited to a byte nor required to be positive.
  ResourceKeyEpochs epochs =
      read_ok<ResourceKeyEpochs>(R"({"epochs":[{"keyEpoch":0,"wrappedRkDek":"a"},[300,"b"],[-1,"c"]]})");
  ASSERT_EQ(epochs.epochs.size(), 3U);
  EXPECT_EQ(epochs.epochs[1].key_epoch, 300);
  EXPECT_EQ(epochs.epochs[2].key_epoch, -1);
  EXPECT_EQ(epochs.epochs[2].wrapped_rk_dek, "c");
  // Three bracket levels: the record, its one field holding the list, and one element of that
  // list.
  EXPECT_EQ(read_ok<ResourceKeyEpochs>(R"([[[1,"x"]]])").epochs.size(), 1U);
  // The list may be left out in either form and is then empty, but a present element must be
  // complete.
  const Case epoch_lists[] = {
      {R"({})", "ok"},
      {R"([])", "ok"},
      {R"({"epochs":[[1]]})", "invalid length 1, expected struct ResourceKeyEpoch with 2 elements"},
  };
  expect_messages<ResourceKeyEpochs>(epoch_lists);

  EpochKeyring ring =
      read_ok<EpochKeyring>(R"({"keys":[{"keyEpoch":1,"sealedRk":"s1"},[2,"s2"]],"currentEpoch":2})");
  ASSERT_EQ(ring.keys.size(), 2U);
  EXPECT_EQ(ring.keys[1].key_epoch, 2);
  EXPECT_EQ(ring.keys[1].sealed_rk, "s2");
  EXPECT_EQ(ring.current_epoch, 2);
  // With nothing given, the current epoch is unset, not 0, so it can be told apart from a real
  // epoch 0.
  EpochKeyring empty = read_ok<EpochKeyring>("{}");
  EXPECT_TRUE(empty.keys.empty());
  EXPECT_EQ(empty.current_epoch, std::nullopt);
  // Null is accepted for the optional current epoch but not for the key list, whose default
  // applies just when the key is absent. A third value in a two-field element is refused instead
  // of being ignored.
  const Case rings[] = {
      {R"({"currentEpoch":null})", "ok"},
      {R"([[],5])", "ok"},
      {R"({"keys":null})", "invalid type: null, expected a sequence"},
      {R"({"keys":[[1]]})", "invalid length 1, expected struct EpochKey with 2 elements"},
      {R"({"keys":[[1,"s",2]]})", "trailing characters"},
  };
  expect_messages<EpochKeyring>(rings);
}

TEST(ResourceKeyRecords, OrganizationKeysAndSeries) {
  OrgResourceKeyList keys =
      read_ok<OrgResourceKeyList>(R"({"keys":[{"keyEpoch":0,"sealedRk":"a"},[1,"b"]]})");
  ASSERT_EQ(keys.keys.size(), 2U);
  EXPECT_EQ(keys.keys[1].sealed_rk, "b");
  // `[[]]` is the record with an explicit empty list, while `[]` is the record with the list left
  // out. The pair `["b",1]` fails on its first value, where the epoch is expected.
  const Case key_lists[] = {
      {R"({})", "ok"},
      {R"([])", "ok"},
      {R"([[]])", "ok"},
      {R"({"keys":null})", "invalid type: null, expected a sequence"},
      {R"({"keys":[["b",1]]})", "invalid type: string \"b\", expected i32"},
      {R"({"keys":[{"sealedRk":"a"}]})", "missing field `keyEpoch`"},
  };
  expect_messages<OrgResourceKeyList>(key_lists);
  EXPECT_EQ(read_message<OrgResourceKey>("[1]"),
            "invalid length 1, expected struct OrgResourceKey with 2 elements");

  // Blobs of different epochs may name the same resource; both are kept, in document order.
  SeriesBlobList blobs = read_ok<SeriesBlobList>(
      R"({"blobs":[{"keyEpoch":3,"resourceId":"t","encryptedContent":"AwM="},[5,"t","AwU="]]})");
  ASSERT_EQ(blobs.blobs.size(), 2U);
  EXPECT_EQ(blobs.blobs[0].key_epoch, 3);
  EXPECT_EQ(blobs.blobs[0].resource_id, "t");
  EXPECT_EQ(blobs.blobs[0].encrypted_content, "AwM=");
  EXPECT_EQ(blobs.blobs[1].key_epoch, 5);
  // The first field in array order, keyEpoch, is the one reported for an empty object.
  const Case blob_lists[] = {
      {R"({"blobs":null})", "invalid type: null, expected a sequence"},
      {R"({"blobs":[{}]})", "missing field `keyEpoch`"},
      {R"({"blobs":[[1,"t"]]})", "invalid length 2, expected struct SeriesBlob with 3 elements"},
  };
  expect_messages<SeriesBlobList>(blob_lists);
}

TEST(ResourceKeyRecords, WrapsNeedTheirChildEpochInTheArrayForm) {
  ResourceKeyWrap wrap = read_ok<ResourceKeyWrap>(
      R"({"childResourceId":"t","wrappedChildKey":"w","parentKeyEpoch":2,"childKeyEpoch":1})");
  EXPECT_EQ(wrap.child_resource_id, "t");
  EXPECT_EQ(wrap.wrapped_child_key, "w");
  EXPECT_EQ(wrap.parent_key_epoch, 2);
  EXPECT_EQ(wrap.child_key_epoch, 1);
  // In the object form a left-out child epoch reads the same as a null one.
  EXPECT_EQ(read_ok<ResourceKeyWrap>(R"({"childResourceId":"t","wrappedChildKey":"w","parentKeyEpoch":2})")
                .child_key_epoch,
            std::nullopt);
  // The array form must spell the null out: `["t","w",2,null]` reads, while the same array without
  // its fourth value is refused. The parent epoch has no such leniency in either form.
  const Case cases[] = {
      {R"({"childResourceId":"t","wrappedChildKey":"w","parentKeyEpoch":2,"childKeyEpoch":null})", "ok"},
      {R"({"childResourceId":"t","wrappedChildKey":"w","childKeyEpoch":1})",
       "missing field `parentKeyEpoch`"},
      {R"(["t","w",2,null])", "ok"},
      // Which binding opens the wrap depends on this field, so it is not guessed.
      {R"(["t","w",2])", "invalid length 3, expected struct ResourceKeyWrap with 4 elements"},
  };
  expect_messages<ResourceKeyWrap>(cases);
}

}  // namespace
}  // namespace korvella::records
