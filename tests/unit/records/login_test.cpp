/*
 * Checks the records used around signing in: key material, prelogin and token responses, the
 * cached token, the profile, the callback payload and the client version. The reading tests wrap a
 * deserialize function in a lambda that reduces its result to a string through outcome, and check
 * compares that string with the expected one for each document. The KeyMaterial tests go the other
 * way and compare serialized text exactly, partly against stored vectors, so key order and number
 * formatting are part of what they hold fixed.
 */
#include "records/login.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/crypto_printers.hpp"
#include "support/vectors.hpp"

namespace korvella::records {
namespace {

// "ok", or the reader's message without its position.
template <class T>
std::string outcome(const json::ReadResult<T>& r) {
  // Success drops the record itself, so tests that need field values call the deserialize function
  // directly.
  return r ? "ok" : r.error().message;
}

// Both members own their text, because some documents are built by adding to k_key_material_8 and
// would not outlive the expression as views.
struct LoginCase {
  std::string document;
  std::string expected;
};

// Takes the reader as a std::function so that one loop serves every record type. The document is
// printed on a mismatch, since the expected text alone would not tell which row failed.
void check(const std::function<std::string(std::string_view)>& read, std::initializer_list<LoginCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(read(c.document), c.expected) << c.document;
}

// The eight required elements with the closing bracket left off, so that a row can end the array
// there or add a ninth element first.
const std::string k_key_material_8 = R"([2, 1, 65536, 3, "spw", "wpw", "srk", "wrk")";

TEST(KeyMaterialRecord, ReadsBothFormsWithTheIdentityOptional) {
  auto read = [](std::string_view d) { return outcome(deserialize_key_material(d)); };
  // The number rows sit at the edges of their types. kdfAlgorithm is a u8, so 255 reads and 256
  // does not; kdfOpsLimit is a u32, so 4294967295 reads and 4294967296 does not; kdfMemLimit is a
  // u64 and refuses -1. In the last row SaltPw is skipped as an unknown key, which leaves saltPw
  // missing.
  check(read,
        {
            {k_key_material_8 + "]", "ok"},
            {k_key_material_8 + R"(, null])", "ok"},
            {k_key_material_8 + R"(, "wx"])", "ok"},
            {R"([2, 1, 65536, 3, "spw", "wpw", "srk"])",
             "invalid length 7, expected struct KeyMaterial with 9 elements"},
            {k_key_material_8 + R"(, "wx", 1])", "trailing characters"},
            {R"([255, 255, 0, 4294967295, "", "", "", ""])", "ok"},
            {R"([2, 256, 0, 3, "", "", "", ""])", "invalid value: integer `256`, expected u8"},
            {R"([2, 1, -1, 3, "", "", "", ""])", "invalid value: integer `-1`, expected u64"},
            {R"([2, 1, 0, 4294967296, "", "", "", ""])", "invalid value: integer `4294967296`, expected u32"},
            {R"(["2", 1, 0, 3, "", "", "", ""])", "invalid type: string \"2\", expected u32"},
            {R"({"schemeVersion":2,"kdfAlgorithm":1,"kdfMemLimit":1,"kdfOpsLimit":1,"SaltPw":"s",
                      "wrappedDekPw":"w","saltRk":"r","wrappedDekRk":"k"})",
             "missing field `saltPw`"},
        });
  // The identity comes first here and is null, which reads the same as leaving it out. The nested
  // value under extra has to be skipped whole for the reader to reach the end of the object.
  auto m = deserialize_key_material(
      R"({"wrappedX25519Sk":null,"schemeVersion":2,"kdfAlgorithm":1,"kdfMemLimit":67108864,"kdfOpsLimit":3,
          "saltPw":"not base64!","wrappedDekPw":"w","saltRk":"r","wrappedDekRk":"k","extra":{"a":[1]}})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->kdf_mem_limit, 67108864u);
  EXPECT_EQ(m->salt_pw, "not base64!");  // taken as it comes; checked where decoded
  EXPECT_EQ(m->wrapped_x25519_sk, std::nullopt);
  // The indexes run from 0 to 8 in array order, and 9 stands for a key that matches no field. The
  // lookup is case-sensitive, so saltpw is not saltPw.
  EXPECT_EQ(key_material_field_index("schemeVersion"), 0U);
  EXPECT_EQ(key_material_field_index("wrappedX25519Sk"), 8U);
  EXPECT_EQ(key_material_field_index("saltpw"), 9U);
}

// An absent flag and a null flag are different cases: the first takes the default, while the
// second is a type error, because the field is a plain boolean and not an optional.
TEST(PreloginResponseRecord, MigrationFlagDefaultsToFalseButIsNeverNull) {
  auto r = deserialize_prelogin_response(
      R"({"authSalt":"AAAA","kdfAlgorithm":1,"kdfMemLimit":1024,"kdfOpsLimit":2})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->requires_migration);
  auto a = deserialize_prelogin_response(R"(["AAAA", 1, 1024, 2])");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->requires_migration);
  EXPECT_TRUE(deserialize_prelogin_response(R"(["AAAA", 1, 1024, 2, true])")->requires_migration);
  auto read = [](std::string_view d) { return outcome(deserialize_prelogin_response(d)); };
  check(read,
        {{R"(["AAAA", 1, 1024, 2, null])", "invalid type: null, expected a boolean"},
         {R"(["AAAA", 1, 1024])", "invalid length 3, expected struct PreloginResponse with 5 elements"}});
}

TEST(TokenResponseRecord, AllFourKeysRequired) {
  // The keys are out of order with an unknown x among them, and expiresIn holds the largest u64,
  // which must arrive without loss.
  auto t = deserialize_token_response(
      R"({"refreshToken":"r","x":1,"expiresIn":18446744073709551615,"accessToken":"a","tokenType":"Bearer"})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->access_token.view(), "a");
  EXPECT_EQ(t->refresh_token.view(), "r");
  EXPECT_EQ(t->expires_in, 18446744073709551615u);
  auto read = [](std::string_view d) { return outcome(deserialize_token_response(d)); };
  // expiresIn must be a whole, unsigned JSON number: a fraction, a negative number and a quoted
  // number each fail with their own message. The fifth element is refused, so the array form has
  // no slot for the user id.
  check(read,
        {
            {R"(["Bearer", "a", 0, "r"])", "ok"},
            {R"({"tokenType":"Bearer","accessToken":"a","expiresIn":3600})", "missing field `refreshToken`"},
            {R"(["Bearer", "a", -1, "r"])", "invalid value: integer `-1`, expected u64"},
            {R"(["Bearer", "a", 3600.5, "r"])", "invalid type: floating point `3600.5`, expected u64"},
            {R"(["Bearer", "a", "3600", "r"])", "invalid type: string \"3600\", expected u64"},
            {R"(["Bearer", "a", 0])", "invalid length 3, expected struct TokenResponse with 4 elements"},
            {R"(["Bearer", "a", 0, "r", "x"])", "trailing characters"},
            {R"(["Bearer", null, 0, "r"])", "invalid type: null, expected a string"},
        });
}

// The account's id beside the tokens is read from the object form alone: the
// array form keeps its four elements.
TEST(TokenResponseRecord, TheUserIdIsReadWhenTheServiceNamesIt) {
  const auto named = deserialize_token_response(
      R"({"tokenType":"Bearer","accessToken":"a","expiresIn":1,"refreshToken":"r","userId":"u-1"})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->user_id, "u-1");
  const auto unnamed = deserialize_token_response(R"(["Bearer", "a", 0, "r"])");
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->user_id, std::nullopt);
  // userId may be absent, but when it is present it must be a string.
  EXPECT_EQ(outcome(deserialize_token_response(
                R"({"tokenType":"B","accessToken":"a","expiresIn":1,"refreshToken":"r","userId":7})")),
            "invalid type: integer `7`, expected a string");
}

TEST(LoginRecords, ReadByTheCommonRules) {
  check([](std::string_view d) { return outcome(deserialize_agent_sealed_dek_response(d)); },
        {{"{}", "missing field `sealedDek`"},
         {"[]", "invalid length 0, expected struct AgentSealedDekResponse with 1 element"},
         {R"(["c2VhbGVk"])", "ok"}});
  // The cached token uses snake_case keys, unlike the token response. A document with camelCase
  // keys therefore has none of the expected fields, and the first of them, token_type, is the one
  // reported.
  check([](std::string_view d) { return outcome(deserialize_cached_token(d)); },
        {{R"({"tokenType":"B","accessToken":"a","refreshToken":"r"})", "missing field `token_type`"},
         {R"({"token_type":"B","access_token":"a","refresh_token":"r"})", "ok"},
         {R"({"token_type":"B","access_token":"a","refresh_token":"r","access_token":"b"})",
          "duplicate field `access_token`"}});
  check([](std::string_view d) { return outcome(deserialize_profile(d)); },
        {{R"({"email":"a@b","apiUrl":"https://x"})", "missing field `api_url`"},
         {R"(["a@b", "https://x"])", "ok"}});
  // An empty token still reads, as only the presence and type of the fields are checked. Anything
  // but white space after the closing brace is an error, even though the object before it was
  // complete.
  check([](std::string_view d) { return outcome(deserialize_callback_payload(d)); },
        {{R"({"state":"s","token":"","other":[1,{"x":null}]})", "ok"},
         {R"({"state":"s"})", "missing field `token`"},
         {R"(["s", "t"])", "ok"},
         {R"(["s", "t", "u"])", "trailing characters"},
         {R"({"state":"s","token":"t"} x)", "trailing characters"},
         {R"("s")", "invalid type: string \"s\", expected struct CallbackPayload"}});
  // The reader takes the versions as plain text, so "abc" is accepted here.
  check([](std::string_view d) { return outcome(deserialize_client_version_response(d)); },
        {{R"({"current":"abc","minimum":"0.1.0"})", "ok"},
         {R"({"current":"1.0.0"})", "missing field `minimum`"},
         {R"(["1.0.0"])", "invalid length 1, expected struct ClientVersionResponse with 2 elements"}});
}

TEST(KeyMaterial, SerializesInTheServicesKeyOrder) {
  const auto v = testing::load_vectors("crypto", "password_kdf.json")["account_dek"];
  KeyMaterial material = testing::key_material_from_json(v["key_material"]);
  // The comparison is on the whole text, so a change in key order or spacing fails it even where
  // the JSON would mean the same.
  EXPECT_EQ(serialize_key_material(material).value(), v["serialized"].get<std::string>());
  material.wrapped_x25519_sk.reset();
  EXPECT_EQ(serialize_key_material(material).value(), v["serialized_without_identity"].get<std::string>());
}

TEST(KeyMaterial, ProvisioningChangesOnlyTheIdentity) {
  const auto v = testing::load_vectors("crypto", "password_kdf.json")["account_dek"];
  KeyMaterial material = testing::key_material_from_json(v["key_material"]);
  material.wrapped_x25519_sk.reset();
  const std::string before = serialize_key_material(material).value();
  material.wrapped_x25519_sk = "NEW";
  const std::string after = serialize_key_material(material).value();
  // Everything before this key must be equal in both texts, and the two tails below show that the
  // identity is the last member. The npos check has to come first, because substr would throw on
  // that position.
  const auto cut = before.find("\"wrappedX25519Sk\":");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(before.substr(0, cut), after.substr(0, cut));
  EXPECT_EQ(before.substr(cut), "\"wrappedX25519Sk\":null}");
  EXPECT_EQ(after.substr(cut), "\"wrappedX25519Sk\":\"NEW\"}");
}

// The largest u64, 18446744073709551615, has no exact double. Passing it through one would give
// 18446744073709551616, so this fails if the writer ever goes by way of floating point.
TEST(KeyMaterial, LargestNumbersAreWrittenExactly) {
  KeyMaterial material;
  material.scheme_version = 4294967295u;
  material.kdf_algorithm = 255;
  material.kdf_mem_limit = 18446744073709551615u;
  material.kdf_ops_limit = 4294967295u;
  EXPECT_EQ(serialize_key_material(material).value(),
            R"({"schemeVersion":4294967295,"kdfAlgorithm":255,"kdfMemLimit":18446744073709551615,)"
            R"("kdfOpsLimit":4294967295,"saltPw":"","wrappedDekPw":"","saltRk":"","wrappedDekRk":"",)"
            R"("wrappedX25519Sk":null})");
}

}  // namespace
}  // namespace korvella::records
