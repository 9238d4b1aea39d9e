/*
 * Checks how a public key record is read from JSON in object and array form, comparing one full
 * document field by field and then a table of exact outcomes. The keys and signature are kept as
 * text: one-letter values pass, so decoding and length checks are not part of this read.
 */
#include "records/public_keys.hpp"

#include <gtest/gtest.h>

#include "records/record_cases.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_messages;
using testing::read_ok;

TEST(PublicKeyRecord, PublicKeys) {
  PublicKey key = read_ok<PublicKey>(R"({
    "userId": "u-1", "id": "pk-2",
    "x25519PublicKey": "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=",
    "ed25519PublicKey": "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
    "signature": "c2ln", "previousKeyId": "pk-1", "createdAt": "2026-04-01T12:00:00Z",
    "algorithm": "x25519"})");
  EXPECT_EQ(key.user_id, "u-1");
  EXPECT_EQ(key.id, "pk-2");
  EXPECT_EQ(key.x25519_public_key, "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=");
  EXPECT_EQ(key.ed25519_public_key, "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
  EXPECT_EQ(key.signature, "c2ln");
  EXPECT_EQ(key.previous_key_id, "pk-1");
  EXPECT_EQ(key.created_at, "2026-04-01T12:00:00Z");
  // In array form the nullable signature and previousKeyId sit at indexes 4 and 5, before the
  // required createdAt at 6. Four elements therefore report length 6, the same as six do, because
  // both gaps are filled first. A repeated key is refused even when its first value was null, so
  // the reader must track that a key was seen, not whether it has a value.
  const Case cases[] = {
      {R"({"userId":"u","id":"k","x25519PublicKey":"x","ed25519PublicKey":"e","createdAt":"c"})", "ok"},
      {R"({"userId":"u","id":"k","x25519PublicKey":"x","ed25519PublicKey":"e","createdAt":"c",)"
       R"("signature":null,"previousKeyId":null})",
       "ok"},
      {R"({"userId":"u","id":"k","x25519PublicKey":"x","ed25519PublicKey":"e"})",
       "missing field `createdAt`"},
      {R"(["u","k","x","e",null,null,"c"])", "ok"},
      {R"(["u","k","x","e",null,null])", "invalid length 6, expected struct PublicKey with 7 elements"},
      {R"(["u","k","x","e"])", "invalid length 6, expected struct PublicKey with 7 elements"},
      {R"(["u","k","x"])", "invalid length 3, expected struct PublicKey with 7 elements"},
      {R"(["u","k","x","e",null,null,"c",1])", "trailing characters"},
      {R"({"userId":"u","id":"k","x25519PublicKey":"x","ed25519PublicKey":"e","createdAt":"c",)"
       R"("signature":null,"signature":"s"})",
       "duplicate field `signature`"},
  };
  expect_messages<PublicKey>(cases);
  // Index 6 is the last field, and 7 means unknown.
  EXPECT_EQ(public_key_field_from_key("createdAt"), 6U);
  EXPECT_EQ(public_key_field_from_key("x25519publickey"), 7U);
}

}  // namespace
}  // namespace korvella::records
