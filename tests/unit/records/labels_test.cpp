/*
 * Checks how JSON text becomes Label, ProjectLabel and NamedContent records, both as objects with
 * named keys and as arrays whose elements stand for the fields in a fixed order. Documents that
 * should read go through read_ok and are compared field by field. Tables of Case rows go through
 * expect_messages, each row pairing a document with "ok" or the exact error text. In both forms an
 * optional field may be absent, while a required one may not.
 */
#include "records/labels.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "records/content_documents.hpp"
#include "records/record_cases.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_messages;
using testing::read_message;
using testing::read_ok;
using testing::text;

TEST(LabelRecords, ReadsLabelListings) {
  // Keys may come in any order and an unknown one such as color is skipped. The second label
  // leaves out encryptedContent, which reads as nullopt.
  std::vector<Label> labels = read_ok<std::vector<Label>>(
      R"([{"id":"l1","encryptedContent":"AwFsYWJlbA==","taskCount":7,"color":"legacy"},)"
      R"( {"taskCount":0,"id":"l2"}])");
  ASSERT_EQ(labels.size(), 2U);
  EXPECT_EQ(labels[0].id, "l1");
  EXPECT_EQ(labels[0].encrypted_content, "AwFsYWJlbA==");
  EXPECT_EQ(labels[0].task_count, 7);
  EXPECT_EQ(labels[1].encrypted_content, std::nullopt);
  EXPECT_EQ(labels[1].task_count, 0);

  // The array form runs id, projectId, keyEpoch, encryptedContent, so ["ol1","p",2] simply ends
  // before its optional last slot.
  std::vector<ProjectLabel> projected = read_ok<std::vector<ProjectLabel>>(
      R"([{"id":"ol1","projectId":"p","keyEpoch":3,"encryptedContent":"AwM="},["ol1","p",2]])");
  ASSERT_EQ(projected.size(), 2U);
  EXPECT_EQ(projected[0].id, "ol1");
  EXPECT_EQ(projected[0].project_id, "p");
  EXPECT_EQ(projected[0].key_epoch, 3);
  EXPECT_EQ(projected[0].encrypted_content, "AwM=");
  EXPECT_EQ(projected[1].key_epoch, 2);
  EXPECT_EQ(projected[1].encrypted_content, std::nullopt);
}

TEST(LabelRecords, RequiredFieldsAndArrayLengths) {
  // The length in a message is the index of the first required element that is not there. For
  // ["l"], encryptedContent at index 1 defaults and taskCount at index 2 is missing, so it says 2,
  // just as ["l","x"] does.
  const Case labels[] = {
      {R"({"id":"l","encryptedContent":null,"taskCount":0})", "ok"},
      {R"({"id":"l"})", "missing field `taskCount`"},
      {R"({"encryptedContent":"x"})", "missing field `id`"},
      {R"(["l","x"])", "invalid length 2, expected struct Label with 3 elements"},
      {R"(["l"])", "invalid length 2, expected struct Label with 3 elements"},
      {R"({"id":"l","taskCount":1,"taskCount":1})", "duplicate field `taskCount`"},
      {R"({"id":"l","taskCount":1.0})", "invalid type: floating point `1.0`, expected i32"},
  };
  expect_messages<Label>(labels);
  // keyEpoch is held only to the i32 range: 256 and -1 pass, and 2147483648 is one above the top.
  const Case projected[] = {
      {R"(["l","p"])", "invalid length 2, expected struct ProjectLabel with 4 elements"},
      {R"(["l","p",256])", "ok"},
      {R"(["l","p",-1])", "ok"},
      {R"(["l","p",2147483648])", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"l","projectId":"p"})", "missing field `keyEpoch`"},
      {R"({"id":"l","projectId":"p","keyEpoch":1,"encryptedContent":null,"encryptedContent":"x"})",
       "duplicate field `encryptedContent`"},
  };
  expect_messages<ProjectLabel>(projected);
}

TEST(LabelRecords, NamedContentDocument) {
  NamedContent full = read_ok<NamedContent>(R"({"name":"Urgent","color":"red","description":"now"})");
  EXPECT_EQ(text(full.name), "Urgent");
  EXPECT_EQ(text(full.color), "red");
  EXPECT_EQ(text(full.description), "now");
  NamedContent bare = read_ok<NamedContent>(R"({"name":"","color":null,"extra":[{"deep":true}]})");
  EXPECT_EQ(text(bare.name), "");
  EXPECT_EQ(bare.color, std::nullopt);
  EXPECT_EQ(bare.description, std::nullopt);
  EXPECT_EQ(text(read_ok<NamedContent>(R"(["Inbox"])").name), "Inbox");
  // Key names are case-sensitive, so Name is skipped as unknown and name is then missing. A fourth
  // array element is reported as trailing characters, not as a wrong length.
  const Case cases[] = {
      {R"({"Name":"x"})", "missing field `name`"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":"x","color":1})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"x","description":[]})", "invalid type: sequence, expected a string"},
      {R"([])", "invalid length 0, expected struct NamedContent with 3 elements"},
      {R"(["a","b","c","d"])", "trailing characters"},
      {R"(true)", "invalid type: boolean `true`, expected struct NamedContent"},
      {R"({"name":"x"}})", "trailing characters"},
  };
  expect_messages<NamedContent>(cases);
}

}  // namespace
}  // namespace korvella::records
