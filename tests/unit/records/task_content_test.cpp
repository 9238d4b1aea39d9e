/*
 * Checks how the JSON contents of tasks, comments and attachments are read into their crypto
 * types. Successful reads compare the text through view(), and failures compare the exact message
 * from read_message. Together they fix which fields are required, which may be null or absent, and
 * what may follow the document.
 */
#include "records/task_content.hpp"

#include <gtest/gtest.h>

#include "support/json_outcome.hpp"

namespace korvella::records {
namespace {

using testing::read_message;

TEST(TaskContent, ReadsWhatTheWriterWrites) {
  // The unknown v2key is skipped whatever its value, and the spaces and newline after the closing
  // brace are allowed.
  auto doc = json::read_json_document<crypto::TaskContent>(
      R"({"title":"Plan the \"offsite\"","details":"Line one\nLine two \u2013 caf\u00e9","v2key":[1]}  )"
      "\n");
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(doc->title.view(), "Plan the \"offsite\"");
  ASSERT_TRUE(doc->details);
  EXPECT_EQ(doc->details->view(), "Line one\nLine two \xE2\x80\x93 caf\xC3\xA9");
  // An absent member, a null and an array that ends early must all leave details unset.
  for (const char* only_title : {R"({"title":"t"})", R"({"title":"t","details":null})", R"(["t"])"}) {
    auto d = json::read_json_document<crypto::TaskContent>(only_title);
    ASSERT_TRUE(d) << only_title;
    EXPECT_FALSE(d->details) << only_title;
  }
  // An empty title counts as present, so it reads and does not fail as a missing field.
  auto empty_title = json::read_json_document<crypto::TaskContent>(R"({"title":""})");
  ASSERT_TRUE(empty_title);
  EXPECT_TRUE(empty_title->title.empty());
}

TEST(TaskContent, Failures) {
  struct Case {
    const char* document;
    const char* message;
  };
  // Keys match by exact case, so Title is an unknown member and title is still missing. Trailing
  // characters covers both an array element beyond the last field and text after the document,
  // unlike the white space accepted above.
  const Case cases[] = {
      {R"({"details":"d"})", "missing field `title`"},
      {R"({"Title":"t"})", "missing field `title`"},
      {R"({"title":"t","title":"u"})", "duplicate field `title`"},
      {R"({"title":1})", "invalid type: integer `1`, expected a string"},
      {R"({"title":"t","details":{}})", "invalid type: map, expected a string"},
      {R"([])", "invalid length 0, expected struct TaskContent with 2 elements"},
      {R"(["t",null,1])", "trailing characters"},
      {R"({"title":"t"} x)", "trailing characters"},
      {R"("t")", "invalid type: string \"t\", expected struct TaskContent"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_message<crypto::TaskContent>(c.document), c.message) << c.document;
}

TEST(CommentAndAttachmentContent, FormsAndFailures) {
  auto body = json::read_json_document<crypto::CommentContent>(R"(["hello"])");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->body.view(), "hello");
  // The count in the message takes the singular for a type with one field, and the plural for
  // AttachmentContent below.
  EXPECT_EQ(read_message<crypto::CommentContent>("[]"),
            "invalid length 0, expected struct CommentContent with 1 element");
  EXPECT_EQ(read_message<crypto::CommentContent>(R"({"body":5})"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_message<crypto::CommentContent>("{}"), "missing field `body`");

  auto file = json::read_json_document<crypto::AttachmentContent>(R"({"fileName":"report.pdf"})");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file_name.view(), "report.pdf");
  EXPECT_FALSE(file->thumbnail_data_url);
  auto thumb = json::read_json_document<crypto::AttachmentContent>(
      R"({"fileName":"a.png","thumbnailDataUrl":"data:image/png;base64,iVBORw0KGgo="})");
  ASSERT_TRUE(thumb && thumb->thumbnail_data_url);
  EXPECT_EQ(thumb->thumbnail_data_url->view(), "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(read_message<crypto::AttachmentContent>("[]"),
            "invalid length 0, expected struct AttachmentContent with 2 elements");
  // A null thumbnail is accepted, so the failure reported is the missing fileName.
  EXPECT_EQ(read_message<crypto::AttachmentContent>(R"({"thumbnailDataUrl":null})"),
            "missing field `fileName`");
}

}  // namespace
}  // namespace korvella::records
