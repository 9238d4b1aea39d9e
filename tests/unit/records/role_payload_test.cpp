/*
 * Checks that a role payload is written as compact JSON with a fixed key order and read back
 * unchanged, and that malformed payloads are refused with an exact message and position. Both
 * directions work on bytes, so text literals are passed through as_bytes.
 */
#include "records/role_payload.hpp"

#include <gtest/gtest.h>

namespace korvella::records {
namespace {

// A successful read yields "<read>", so a document that wrongly passes shows up as a mismatch.
std::string read_error(std::string_view json) {
  const auto read = deserialize_role_payload(as_bytes(json));
  return read ? "<read>" : read.error().text();
}

TEST(RolePayload, WritesAndReadsTheFiveKeys) {
  // The quote in the role forces escaping on the way out, and 4294967295 is the largest u32, which
  // a signed 32-bit field could not hold.
  const RolePayload payload{
      .resource_id = "r", .member_id = "m", .role = "owner\"s", .key_epoch = 4294967295u, .sig = "c2ln"};
  const auto written = write_role_payload(payload);
  ASSERT_TRUE(written);
  EXPECT_EQ(std::string(written->begin(), written->end()),
            R"({"resourceId":"r","memberId":"m","role":"owner\"s","keyEpoch":4294967295,"sig":"c2ln"})");
  const auto read = deserialize_role_payload(*written);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->role, "owner\"s");
  EXPECT_EQ(read->key_epoch, 4294967295u);
  EXPECT_EQ(read->sig, "c2ln");
}

TEST(RolePayload, ReadingRules) {
  EXPECT_EQ(deserialize_role_payload(
                as_bytes(R"({"resourceId":"r","memberId":"m","role":"x","keyEpoch":256,"sig":""})"))
                ->key_epoch,
            256u);
  EXPECT_EQ(deserialize_role_payload(as_bytes(R"(["r","m","viewer",3,"s"])"))->role, "viewer");
  // A missing field is noticed at the closing brace, here column 57.
  EXPECT_EQ(read_error(R"({"resourceId":"r","memberId":"m","role":"x","keyEpoch":1})"),
            "missing field `sig` at line 1 column 57");
  // A rejected number is positioned at its last digit: -1 fills columns 56 and 57.
  EXPECT_EQ(read_error(R"({"resourceId":"r","memberId":"m","role":"x","keyEpoch":-1,"sig":""})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 57");
  EXPECT_EQ(read_error(R"({"resourceId":"r","memberId":"m","role":"x","keyEpoch":"3","sig":""})"),
            "invalid type: string \"3\", expected u32 at line 1 column 58");
  EXPECT_EQ(read_error(R"(["r","m","viewer",4294967296,"s"])"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 28");
  EXPECT_EQ(read_error(R"(["r","m","viewer",0])"),
            "invalid length 4, expected struct RolePayload with 5 elements at line 1 column 20");
  // `Sig` is a different key and is skipped with its value; the error sits at the closing quote of
  // the second `sig`, column 80.
  EXPECT_EQ(
      read_error(R"({"resourceId":"r","memberId":"m","role":"x","keyEpoch":1,"sig":"s","Sig":1,"sig":"t"})"),
      "duplicate field `sig` at line 1 column 80");
}

}  // namespace
}  // namespace korvella::records
