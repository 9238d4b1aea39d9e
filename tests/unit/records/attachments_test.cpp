/*
 * Pins down how attachment records and their storage targets are read from JSON. Each record gets
 * one test for the values of a full document and one for absent fields and failures, where a table
 * gives the exact message for each document. The expected texts are compared whole, so a change in
 * wording or in the order of checks shows up here.
 */
#include "records/attachments.hpp"

#include <gtest/gtest.h>

#include "support/json_outcome.hpp"

namespace korvella::records {
namespace {

using testing::read_message;

TEST(TaskAttachment, ReadsARealisticAttachment) {
  // In the raw string each doubled backslash is a JSON escape, read as one; the expected path
  // below is an ordinary C++ literal, where the doubling means the same.
  auto a = json::read_json_document<TaskAttachment>(
      R"({"id":"0190a3c4-0000-7000-8000-0000000000a1","encryptedContent":"YXR0YWNobWVudA==",
          "contentType":"application/pdf","localPath":"C:\\Users\\ana\\report.pdf","sizeBytes":1048576,
          "createdAt":"2026-06-02T09:30:00Z"})");
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->encrypted_content, "YXR0YWNobWVudA==");
  EXPECT_EQ(a->content_type, "application/pdf");
  EXPECT_EQ(a->local_path, "C:\\Users\\ana\\report.pdf");
  EXPECT_EQ(a->size_bytes, 1048576);
  EXPECT_EQ(a->created_at, "2026-06-02T09:30:00Z");
}

TEST(TaskAttachment, PresenceAndFailures) {
  auto minimal = json::read_json_document<TaskAttachment>(R"({"id":"a","createdAt":"c"})");
  ASSERT_TRUE(minimal);
  // Only id and createdAt are required; the four others stay without a value when their keys are
  // absent.
  EXPECT_FALSE(minimal->encrypted_content || minimal->content_type || minimal->local_path ||
               minimal->size_bytes);

  struct Case {
    const char* document;
    const char* message;
  };
  // The size must be a whole i64, but its sign is not checked, so -1 passes while 1.5 is refused
  // and not rounded. In array form ["a"] and the five-value array both fail at position 5: the
  // four values after id may be absent or null, and createdAt is the first one truly needed.
  const Case cases[] = {
      {R"({"id":"a","createdAt":"c","sizeBytes":-1})", "ok"},
      {R"({"id":"a","createdAt":"c","sizeBytes":null})", "ok"},
      {R"({"id":"a","createdAt":"c","sizeBytes":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"id":"a","createdAt":"c","sizeBytes":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({})", "missing field `id`"},
      {R"({"id":"a"})", "missing field `createdAt`"},
      {R"({"id":"a","createdAt":"c","encryptedContent":null,"encryptedContent":"x"})",
       "duplicate field `encryptedContent`"},
      {R"(["a"])", "invalid length 5, expected struct TaskAttachment with 6 elements"},
      {R"(["a",null,null,null,null])", "invalid length 5, expected struct TaskAttachment with 6 elements"},
      {R"([])", "invalid length 0, expected struct TaskAttachment with 6 elements"},
      {R"(["a",null,null,null,null,"c"])", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<TaskAttachment>(c.document), c.message) << c.document;
}

TEST(AttachmentStorageUrl, ReadsATarget) {
  // Header names are compared with case, so the two spellings of x-ms-blob-type stay separate
  // entries. A repeated name inside the map is no error, unlike a repeated record field: the last
  // value wins, so four members give three headers and Range is "2". The method keeps its lower
  // case, and an expiry in the past is read like any other text.
  auto u = json::read_json_document<AttachmentStorageUrl>(
      R"({"url":"https://storage.korvella.example/b/o?sig=x","method":"get",
          "headers":{"x-ms-blob-type":"BlockBlob","X-MS-Blob-Type":"other","Range":"1","Range":"2"},
          "expiresAt":"2020-01-01T00:00:00Z"})");
  ASSERT_TRUE(u) << u.error().text();
  EXPECT_EQ(u->url, "https://storage.korvella.example/b/o?sig=x");
  EXPECT_EQ(u->method, "get");
  EXPECT_EQ(u->headers.size(), 3u);
  EXPECT_EQ(u->headers.at("x-ms-blob-type"), "BlockBlob");
  EXPECT_EQ(u->headers.at("X-MS-Blob-Type"), "other");
  EXPECT_EQ(u->headers.at("Range"), "2");
  EXPECT_EQ(u->expires_at, "2020-01-01T00:00:00Z");
}

TEST(AttachmentStorageUrl, PresenceAndFailures) {
  auto no_headers =
      json::read_json_document<AttachmentStorageUrl>(R"({"url":"u","method":"GET","expiresAt":"e"})");
  ASSERT_TRUE(no_headers);
  // An absent headers key gives an empty map, but an explicit null is refused below.
  EXPECT_TRUE(no_headers->headers.empty());
  struct Case {
    const char* document;
    const char* message;
  };
  // Headers may be left out of an array only in the sense that its absence is not the error:
  // ["u","GET"] passes over position 2 and fails at expiresAt, position 3. To give expiresAt by
  // position, a map must stand before it, as in the last case.
  const Case cases[] = {
      {R"({"url":"u","method":"GET","expiresAt":"e","headers":null})", "invalid type: null, expected a map"},
      {R"({"url":"u","method":"GET","expiresAt":"e","headers":{"a":1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"headers":{}})", "missing field `url`"},
      {R"({"url":"u","method":"GET"})", "missing field `expiresAt`"},
      {R"(["u","GET"])", "invalid length 3, expected struct AttachmentStorageUrl with 4 elements"},
      {R"(["u","GET",{}])", "invalid length 3, expected struct AttachmentStorageUrl with 4 elements"},
      {R"(["u"])", "invalid length 1, expected struct AttachmentStorageUrl with 4 elements"},
      {R"([])", "invalid length 0, expected struct AttachmentStorageUrl with 4 elements"},
      {R"(["u","GET",{},"e"])", "ok"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_message<AttachmentStorageUrl>(c.document), c.message) << c.document;
}

}  // namespace
}  // namespace korvella::records
