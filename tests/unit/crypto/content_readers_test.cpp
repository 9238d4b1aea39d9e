/*
 * Checks the readers that turn JSON bytes into content structs. Vector documents are parsed and
 * written again to the same bytes, and hand-written inputs then pin defaults, the array form and
 * exact error texts. The error positions are part of the contract here, so a change in when the
 * parser notices a fault breaks these tests even if it still refuses the input.
 */
#include "crypto/content_readers.hpp"

#include <gtest/gtest.h>

#include "support/content_fixtures.hpp"
#include "support/crypto_printers.hpp"
#include "support/vectors.hpp"

namespace korvella::crypto {
namespace {

template <class Document>
using Parser = CryptoResult<Document> (*)(ByteView);

// Returns the message of a failed parse after checking that its kind is Format. An input that
// parses gives "<read>", which no expected message equals.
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
      // The parsed struct's type picks the encode_content overload. The result is dereferenced at
      // once, so vector documents of these types have to be readable.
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
    ASSERT_TRUE(reencode);
    EXPECT_EQ(std::string(reencode->begin(), reencode->end()), json);
  }
}

TEST(ContentReaders, AbsentOptionalFieldsAndDefaults) {
  // A missing key and an explicit null both leave an optional field empty.
  const auto task = parse_task_content(as_bytes(R"({"title":"t"})"));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->title.view(), "t");
  EXPECT_FALSE(task->details);
  EXPECT_FALSE(parse_task_content(as_bytes(R"({"title":"","details":null})"))->details);

  const auto category = parse_habit_category_content(as_bytes(R"({"name":"Health"})"));
  ASSERT_TRUE(category);
  // The default stands in only for an absent key; an empty "iconKey" stays empty. In the array
  // form, fields are matched by position, and a short array leaves the rest at their defaults.
  EXPECT_EQ(category->icon_key.view(), "shapes");
  EXPECT_EQ(parse_habit_category_content(as_bytes(R"(["Health"])"))->icon_key.view(), "shapes");
  EXPECT_EQ(parse_habit_category_content(as_bytes(R"({"name":"H","iconKey":""})"))->icon_key.view(), "");

  // Unknown keys are skipped together with nested values, so "extra" does not disturb the fields
  // around it.
  const auto named = parse_named_content(as_bytes(R"({"name":"n","extra":{"deep":[1,2]},"Color":"x"})"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name.view(), "n");
  EXPECT_FALSE(named->color) << "keys match case-sensitively; others are skipped";

  const auto block = parse_calendar_block_content(as_bytes(R"(["Standup"])"));
  ASSERT_TRUE(block);
  EXPECT_FALSE(block->location || block->description);
  const auto habit = parse_habit_content(as_bytes("\n {\"name\":\"Run\",\"unit\":\"km\"} \t\r\n"));
  ASSERT_TRUE(habit);
  EXPECT_EQ(habit->unit->view(), "km");
  const auto attachment = parse_attachment_content(as_bytes(R"({"fileName":"a.pdf"})"));
  ASSERT_TRUE(attachment);
  EXPECT_FALSE(attachment->thumbnail_data_url);
  EXPECT_EQ(parse_comment_content(as_bytes(R"(["hi"])"))->body.view(), "hi");
}

TEST(ContentReaders, ReadingFailures) {
  // A missing field is known only once the object closes, so column 15 is the closing brace.
  EXPECT_EQ(failure(&parse_task_content, R"({"details":"d"})"), "missing field `title` at line 1 column 15");
  EXPECT_EQ(failure(&parse_task_content, R"({"Title":"t"})"), "missing field `title` at line 1 column 13");
  // Column 20 ends the second "title" key: the duplicate is refused before its value is read.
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
  // Unlike an optional field, "iconKey" does not take null as absent.
  EXPECT_EQ(failure(&parse_habit_category_content, R"({"name":"h","iconKey":null})"),
            "invalid type: null, expected a string at line 1 column 26");
  EXPECT_EQ(failure(&parse_habit_content, R"({"description":"d"})"),
            "missing field `name` at line 1 column 19");
  // The position is that of the colon, the last character before the opening brace, whereas the
  // integer 5 above is reported at its own column.
  EXPECT_EQ(failure(&parse_attachment_content, R"({"fileName":"a","thumbnailDataUrl":{}})"),
            "invalid type: map, expected a string at line 1 column 35");
  // A task has two fields, so the array should close after "b"; column 10 is where the third
  // element starts.
  EXPECT_EQ(failure(&parse_task_content, R"(["a","b","c"])"), "trailing characters at line 1 column 10");
  EXPECT_EQ(failure(&parse_task_content, ""), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace korvella::crypto
