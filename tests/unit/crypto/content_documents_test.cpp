/*
 * Checks the JSON that the content writers produce, byte for byte. Vector rows go through
 * encode_from_fields, while the other tests fill the structs directly to pin absent fields and
 * refused text.
 */
#include "crypto/content_documents.hpp"

#include <gtest/gtest.h>

#include "support/content_fixtures.hpp"
#include "support/crypto_printers.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

std::string text_of(const CryptoResult<SecretBytes>& r) {
  return r ? std::string(r->begin(), r->end()) : "<" + r.error().display() + ">";
}

TEST(ContentDocuments, WritersMatchTheIndependentEncoding) {
  const auto vectors = testing::load_vectors("crypto", "content_documents.json");
  for (const auto& v : vectors["documents"]) {
    SCOPED_TRACE(v["type"].get<std::string>() + " " + v["fields"].dump());
    EXPECT_EQ(text_of(testing::encode_from_fields(v["type"], v["fields"])), v["json"].get<std::string>());
  }
}

TEST(ContentDocuments, AbsentFieldsAreNullOrOmittedAsEachDocumentSays) {
  // How absence is written depends on the document: a task keeps "details" as null, whereas named
  // content drops the key. An empty string is a value, so "iconKey" is still written as "".
  EXPECT_EQ(text_of(encode_task_content({.title = SecretString("t"), .details = {}})),
            R"({"title":"t","details":null})");
  EXPECT_EQ(text_of(encode_named_content({.name = SecretString("n"), .color = {}, .description = {}})),
            R"({"name":"n"})");
  EXPECT_EQ(text_of(encode_calendar_block_content(
                {.title = SecretString("b"), .location = SecretString("here"), .description = {}})),
            R"({"title":"b","location":"here"})");
  EXPECT_EQ(text_of(encode_check_in_content({.note = {}})), R"({"note":null})");
  EXPECT_EQ(text_of(encode_habit_category_content({.name = SecretString("h"), .icon_key = SecretString("")})),
            R"({"name":"h","iconKey":""})");
}

TEST(ContentDocuments, TextThatIsNotUtf8CannotBeWritten) {
  // In UTF-8 the byte E9 opens a three-byte sequence, which is cut short here. ED A0 80 further
  // down would encode a surrogate, which UTF-8 forbids. The error names the JSON key, not the
  // struct member.
  const auto bad = encode_comment_content({.body = SecretString("caf\xE9")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), CryptoError::format("the value of `body` is not valid UTF-8"));
  EXPECT_EQ(encode_attachment_content(
                {.file_name = SecretString("a"), .thumbnail_data_url = SecretString("\xED\xA0\x80")})
                .error(),
            CryptoError::format("the value of `thumbnailDataUrl` is not valid UTF-8"));
}

}  // namespace
}  // namespace korvella::crypto
