/*
 * Turns decrypted content documents into JSON and back, and checks both directions against shared
 * vectors and hand-written cases. The encode functions must produce exact bytes, including which
 * absent fields become null and which are left out. The parse functions return a CryptoResult
 * whose message ends in a line and column, while json::read_json_document and read_message show
 * the same reading rules without the position. The vector file is loaded by two tests, once to
 * compare the writers and once for the round trip.
 */
#include "records/content_documents.hpp"

#include <gtest/gtest.h>

#include "support/content_fixtures.hpp"
#include "support/crypto_printers.hpp"
#include "support/json_outcome.hpp"
#include "support/vectors.hpp"

namespace korvella::records {
namespace {

using testing::read_message;

// Gives the JSON on success and the error in angle brackets otherwise, so a failed encoding shows
// its reason in the comparison instead of being dereferenced.
std::string text_of(const CryptoResult<SecretBytes>& r) {
  return r ? std::string(r->begin(), r->end()) : "<" + r.error().display() + ">";
}

TEST(ContentDocuments, WritersMatchTheIndependentEncoding) {
  const auto vectors = testing::load_vectors("crypto", "content_documents.json");
  for (const auto& v : vectors["documents"]) {
    // The trace names the document type and its fields, since the loop compares many vectors on
    // the same line.
    SCOPED_TRACE(v["type"].get<std::string>() + " " + v["fields"].dump());
    EXPECT_EQ(text_of(testing::encode_from_fields(v["type"], v["fields"])), v["json"].get<std::string>());
  }
}

TEST(ContentDocuments, AbsentFieldsAreNullOrOmittedAsEachDocumentSays) {
  // Task details and the check-in note are written as null when absent, while the optional fields
  // of named content and calendar blocks are left out. An icon key that is present but empty is
  // still written as an empty string.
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
  // A lone 0xE9 byte is an accented e in Latin-1 but an unfinished sequence in UTF-8.
  const auto bad = encode_comment_content({.body = SecretString("caf\xE9")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), CryptoError::format("the value of `body` is not valid UTF-8"));
  // These three bytes would encode the surrogate U+D800, which UTF-8 does not allow. The error
  // names the JSON key thumbnailDataUrl, not the C++ member.
  EXPECT_EQ(encode_attachment_content(
                {.file_name = SecretString("a"), .thumbnail_data_url = SecretString("\xED\xA0\x80")})
                .error(),
            CryptoError::format("the value of `thumbnailDataUrl` is not valid UTF-8"));
}

// The signature shared by the parse functions. Passing one by address lets failure() deduce the
// document type from it.
template <class Document>
using Parser = CryptoResult<Document> (*)(ByteView);

// Returns the message of a failed parse after checking that the error is of the Format kind. A
// parse that succeeds gives "<read>", which matches none of the expected messages, so the caller's
// comparison fails and shows why.
template <class Document>
std::string failure(Parser<Document> parse, std::string_view json) {
  const auto read = parse(as_bytes(json));
  if (read) return "<read>";
  EXPECT_EQ(read.error().kind(), CryptoError::Kind::Format);
  return read.error().message();
}

TEST(ContentReaders, ReadBackWhatTheWritersWrote) {
  const auto vectors = testing::load_vectors("crypto", "content_documents.json");
  for (const auto& v : vectors["documents"]) {
    const std::string type = v["type"];
    const std::string json = v["json"];
    SCOPED_TRACE(type + " " + json);
    // Write, read, write again: the same bytes (for every document that is read).
    const auto reencode = [&]() -> CryptoResult<SecretBytes> {
      if (type == "TaskContent") return encode_content(*parse_task_content(as_bytes(json)));
      if (type == "HabitContent") return encode_content(*parse_habit_content(as_bytes(json)));
      if (type == "NamedContent") return encode_content(*parse_named_content(as_bytes(json)));
      if (type == "CommentContent") return encode_content(*parse_comment_content(as_bytes(json)));
      if (type == "AttachmentContent") return encode_content(*parse_attachment_content(as_bytes(json)));
      if (type == "CalendarBlockContent")
        return encode_content(*parse_calendar_block_content(as_bytes(json)));
      if (type == "HabitCategoryContent")
        return encode_content(*parse_habit_category_content(as_bytes(json)));
      return testing::encode_from_fields(type, v["fields"]);  // written only, never read
    }();
    // Checked before the comparison, which dereferences the result.
    ASSERT_TRUE(reencode);
    // Comparing whole texts also covers key order and the choice between null and a left-out key,
    // which a comparison of fields would miss.
    EXPECT_EQ(std::string(reencode->begin(), reencode->end()), json);
  }
}

TEST(ContentReaders, AbsentOptionalFieldsAndDefaults) {
  const auto task = parse_task_content(as_bytes(R"({"title":"t"})"));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->title.view(), "t");
  EXPECT_FALSE(task->details);
  // An explicit null for an optional field reads the same as a missing key.
  EXPECT_FALSE(parse_task_content(as_bytes(R"({"title":"","details":null})"))->details);

  const auto category = parse_habit_category_content(as_bytes(R"({"name":"Health"})"));
  ASSERT_TRUE(category);
  EXPECT_EQ(category->icon_key.view(), "shapes");
  // A one-element array stops before the icon key, so the default applies there as well. The empty
  // string on the next line is a value and does not bring the default back.
  EXPECT_EQ(parse_habit_category_content(as_bytes(R"(["Health"])"))->icon_key.view(), "shapes");
  EXPECT_EQ(parse_habit_category_content(as_bytes(R"({"name":"H","iconKey":""})"))->icon_key.view(), "");

  // "extra" holds a nested object and array, so skipping an unknown key has to step over the
  // entire value to reach "Color".
  const auto named = parse_named_content(as_bytes(R"({"name":"n","extra":{"deep":[1,2]},"Color":"x"})"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name.view(), "n");
  EXPECT_FALSE(named->color) << "keys match case-sensitively; others are skipped";

  const auto block = parse_calendar_block_content(as_bytes(R"(["Standup"])"));
  ASSERT_TRUE(block);
  EXPECT_FALSE(block->location || block->description);
  // Whitespace is accepted both before and after the document, including tabs and carriage
  // returns.
  const auto habit = parse_habit_content(as_bytes("\n {\"name\":\"Run\",\"unit\":\"km\"} \t\r\n"));
  ASSERT_TRUE(habit);
  EXPECT_EQ(habit->unit->view(), "km");
  const auto attachment = parse_attachment_content(as_bytes(R"({"fileName":"a.pdf"})"));
  ASSERT_TRUE(attachment);
  EXPECT_FALSE(attachment->thumbnail_data_url);
  EXPECT_EQ(parse_comment_content(as_bytes(R"(["hi"])"))->body.view(), "hi");
}

TEST(ContentReaders, ReadingFailures) {
  // A missing field is known only when the object ends, so the position is that of the closing
  // brace, the 15th character here.
  EXPECT_EQ(failure(&parse_task_content, R"({"details":"d"})"), "missing field `title` at line 1 column 15");
  EXPECT_EQ(failure(&parse_task_content, R"({"Title":"t"})"), "missing field `title` at line 1 column 13");
  // The position is the end of the second key, before its value is read: the closing quote of the
  // second "title" is column 20.
  EXPECT_EQ(failure(&parse_task_content, R"({"title":"a","title":"b"})"),
            "duplicate field `title` at line 1 column 20");
  EXPECT_EQ(failure(&parse_named_content, R"({"name":"a"}{"name":"b"})"),
            "trailing characters at line 1 column 13");
  EXPECT_EQ(failure(&parse_named_content, R"("n")"),
            "invalid type: string \"n\", expected struct NamedContent at line 1 column 3");
  EXPECT_EQ(failure(&parse_comment_content, R"({"body":5})"),
            "invalid type: integer `5`, expected a string at line 1 column 9");
  EXPECT_EQ(failure(&parse_comment_content, "[]"),
            "invalid length 0, expected struct CommentContent with 1 element at line 1 column 2");
  EXPECT_EQ(failure(&parse_calendar_block_content, "[]"),
            "invalid length 0, expected struct CalendarBlockContent with 3 elements at line 1 column 2");
  // A default covers an absent key only. iconKey is a plain string, so null is a type error,
  // placed at the last letter of null.
  EXPECT_EQ(failure(&parse_habit_category_content, R"({"name":"h","iconKey":null})"),
            "invalid type: null, expected a string at line 1 column 26");
  EXPECT_EQ(failure(&parse_habit_content, R"({"description":"d"})"),
            "missing field `name` at line 1 column 19");
  // For a map the position stays on the last character consumed, the colon in column 35, because
  // the brace in column 36 has only been looked at.
  EXPECT_EQ(failure(&parse_attachment_content, R"({"fileName":"a","thumbnailDataUrl":{}})"),
            "invalid type: map, expected a string at line 1 column 35");
  // Two elements fill the document, so the third is reported where it starts, at column 10.
  EXPECT_EQ(failure(&parse_task_content, R"(["a","b","c"])"), "trailing characters at line 1 column 10");
  // Nothing was consumed, hence column 0.
  EXPECT_EQ(failure(&parse_task_content, ""), "EOF while parsing a value at line 1 column 0");
}

TEST(TaskContent, ReadsWhatTheWriterWrites) {
  auto doc = json::read_json_document<TaskContent>(
      R"({"title":"Plan the \"offsite\"","details":"Line one\nLine two \u2013 caf\u00e9","v2key":[1]}  )"
      "\n");
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(doc->title.view(), "Plan the \"offsite\"");
  ASSERT_TRUE(doc->details);
  EXPECT_EQ(doc->details->view(), "Line one\nLine two \xE2\x80\x93 caf\xC3\xA9");
  for (const char* only_title : {R"({"title":"t"})", R"({"title":"t","details":null})", R"(["t"])"}) {
    auto d = json::read_json_document<TaskContent>(only_title);
    ASSERT_TRUE(d) << only_title;
    EXPECT_FALSE(d->details) << only_title;
  }
  // An empty title is present, so it satisfies the required field.
  auto empty_title = json::read_json_document<TaskContent>(R"({"title":""})");
  ASSERT_TRUE(empty_title);
  EXPECT_TRUE(empty_title->title.empty());
}

TEST(TaskContent, Failures) {
  struct Case {
    const char* document;
    const char* message;
  };
  // The first two documents give the same message, because "Title" is an unknown key and leaves
  // the real one missing. The two with trailing characters differ in cause: a third array element
  // in one, text after a complete object in the other.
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
  for (const auto& c : cases) EXPECT_EQ(read_message<TaskContent>(c.document), c.message) << c.document;
}

TEST(CommentAndAttachmentContent, FormsAndFailures) {
  auto body = json::read_json_document<CommentContent>(R"(["hello"])");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->body.view(), "hello");
  // The expected text has "1 element" in the singular, unlike the documents with more fields.
  EXPECT_EQ(read_message<CommentContent>("[]"),
            "invalid length 0, expected struct CommentContent with 1 element");
  EXPECT_EQ(read_message<CommentContent>(R"({"body":5})"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_message<CommentContent>("{}"), "missing field `body`");

  auto file = json::read_json_document<AttachmentContent>(R"({"fileName":"report.pdf"})");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file_name.view(), "report.pdf");
  EXPECT_FALSE(file->thumbnail_data_url);
  auto thumb = json::read_json_document<AttachmentContent>(
      R"({"fileName":"a.png","thumbnailDataUrl":"data:image/png;base64,iVBORw0KGgo="})");
  // Both conditions are needed before the double dereference below: the document was read, and it
  // has a thumbnail.
  ASSERT_TRUE(thumb && thumb->thumbnail_data_url);
  EXPECT_EQ(thumb->thumbnail_data_url->view(), "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(read_message<AttachmentContent>("[]"),
            "invalid length 0, expected struct AttachmentContent with 2 elements");
  // The null thumbnail is accepted, so the missing file name is what gets reported.
  EXPECT_EQ(read_message<AttachmentContent>(R"({"thumbnailDataUrl":null})"), "missing field `fileName`");
}

}  // namespace
}  // namespace korvella::records
