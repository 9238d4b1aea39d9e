/*
 * Compares two ways to the same JSON bytes: records kept as ready text, and the ordinary tree
 * dumped with an indent of two. RecordText is decoded straight from the input and carries the text
 * and the id; DocumentText gathers such texts under their keys and hands the finished document to
 * a callback piece by piece. The tree serves as the reference for output and for error messages.
 * Rendering errors are held in the document until it is written.
 */
#include "core/portability/document_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/portability/document_files.hpp"
#include "core/portability/record_text.hpp"
#include "json/record.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::portability {
namespace {

using nlohmann::json;
namespace kjson = korvella::json;

// Records as a service may send them: keys out of order and repeated, nesting
// of every kind, empty containers, texts holding brackets, commas, colons,
// quotes and backslashes, escapes the reader decodes, numbers of each kind.
const char* const k_records = R"([
  {"z": 1, "id": "t1", "a": {"y": [], "x": {}, "w": [1, -2, 3.5, 1e2, 0.1]}, "id": "t2"},
  {"text": "a,b:c{d}[e] \"q\" back\\slash \/ \u00e9 \ud83d\ude00 \t", "n": null, "t": true, "f": false},
  {"nested": [[[]], [{}], [{"k": [{"": ""}]}]], "id": 7},
  [],
  "plain",
  -0.0,
  18446744073709551615,
  -9223372036854775808,
  {"id": "a", "id": 5}
])";

TEST(RecordText, TranscribesAsTheTreeWouldWriteIt) {
  const auto records = kjson::decode_json<std::vector<RecordText>>(k_records);
  ASSERT_TRUE(records) << records.error().display();
  const json tree = kjson::decode_json<json>(k_records).value();
  ASSERT_EQ(records->size(), tree.size());
  for (std::size_t i = 0; i < tree.size(); ++i) {
    SCOPED_TRACE(i);
    // The tree sorts object keys and decodes escapes, so the text cannot be a copy of the input:
    // "a" has to move ahead of "z", and \/ has to become a plain slash.
    EXPECT_EQ((*records)[i].text, tree[i].dump(2));
    const auto id = tree[i].is_object() ? tree[i].find("id") : tree[i].end();
    // An id that is missing or not a string gives an empty id, as with the number 7 in the third
    // record.
    EXPECT_EQ((*records)[i].id, id != tree[i].end() && id->is_string() ? id->get<std::string>() : "");
  }
}

TEST(RecordText, RefusesWhatTheTreeRefusesWithTheSameWords) {
  // {"a": 1} is valid JSON but not a list, so it tests the refusal of a wrong type. The two
  // literals that are not raw strings put a real control byte and a real invalid byte into the
  // input.
  for (const std::string_view bad : {R"([{"a": }])", R"([{"a": 1,}])", R"({"a": 1})", R"([tru])",
                                     "[\"\x01\"]", R"([{"a": [1 2]}])", "[\"\xff\"]", R"([1] x)"}) {
    SCOPED_TRACE(bad);
    const auto records = kjson::decode_json<std::vector<RecordText>>(bad);
    // Decoded as a list of trees, not as one tree, so that an object at the top is refused here
    // too.
    const auto tree = kjson::decode_json<std::vector<json>>(bad);
    ASSERT_FALSE(records);
    ASSERT_FALSE(tree);
    EXPECT_EQ(records.error().display(), tree.error().display());
  }
}

TEST(DocumentText, WritesTheBytesOfTheTree) {
  const auto records = kjson::decode_json<std::vector<RecordText>>(k_records).value();
  DocumentText document;
  std::vector<std::string> elements;
  for (const RecordText& record : records) elements.push_back(record.text);
  // Each text was laid out from column zero but sits two levels deep in the document, so its lines
  // must come out four spaces further in. The keys are also added out of order here, while the
  // expected dump has them sorted, from "habits" to "tasks".
  document.add_array("tasks", std::move(elements));
  document.add_value("mode", "ciphertext");
  document.add_array("labels", {});
  document.add_value("projects", json::array({json::object(), json{{"b", 1}, {"a", "x\u007f"}}}));
  // element_json takes the document as well, since that is where a rendering failure is kept.
  document.add_array("habits", {element_json(document, json{{"name", "Run"}, {"days", json::array({1, 2})}})});

  json tree = json::object();
  tree["tasks"] = kjson::decode_json<json>(k_records).value();
  tree["mode"] = "ciphertext";
  tree["labels"] = json::array();
  tree["projects"] = json::array({json::object(), json{{"b", 1}, {"a", "x\u007f"}}});
  tree["habits"] = json::array({json{{"name", "Run"}, {"days", json::array({1, 2})}}});
  std::string expected = tree.dump(2);
  // DEL is written escaped, as every JSON the programs print writes it.
  const std::string del = "x\u007f";
  // Replacing the first match is enough because this text occurs once in the document.
  expected.replace(expected.find(del), del.size(), "x\\u007f");

  std::string written;
  ASSERT_TRUE(document.write([&](std::string_view piece) {
    written += piece;
    return true;
  }));
  EXPECT_EQ(written, expected);
  EXPECT_FALSE(document.rendering_failure());

  std::string empty;
  ASSERT_TRUE(DocumentText().write([&](std::string_view piece) {
    empty += piece;
    return true;
  }));
  EXPECT_EQ(empty, "{}");
}

TEST(DocumentText, TextThatIsNotUtf8IsNeverWritten) {
  testing::TempDir dir;
  const auto path = dir.path() / "export.json";
  DocumentText document;
  // The invalid byte is noticed while the element is rendered, before any write is tried.
  document.add_array("tasks", {element_json(document, json{{"title", std::string("bad \xff")}})});
  ASSERT_TRUE(document.rendering_failure());
  const auto written = write_document(path, document, platform::LinkRule::never_follow);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().stage, DocumentWriteFailure::Stage::serialize);
  // The index counts bytes from zero: "bad " fills 0 to 3, so the invalid byte is at 4.
  EXPECT_NE(written.error().reason.find("invalid UTF-8 byte at index 4"), std::string::npos) << written.error().reason;
  // The failure is known before the destination is touched, so not even an empty file appears.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace korvella::core::portability
