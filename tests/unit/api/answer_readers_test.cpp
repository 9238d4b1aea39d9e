/*
 * Feeds hand-built answers to the reader functions and checks the value or CliError that comes
 * out. No server takes part: answer() gives a whole reply, broken() one whose body was cut by a
 * transport error. The same answer can end differently by reader, so the tests pin which wins: the
 * status, the headers, the transport error or the body. Error statuses share one rule, the body as
 * message cut after 400 characters.
 */
#include "api/answer_readers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/api_fakes.hpp"

namespace korvella::api {
namespace {

// U+2026 in UTF-8: three bytes but one character, added after the kept text, so a cut message has
// 401 characters.
const std::string k_ellipsis = "\xE2\x80\xA6";

Answer answer(std::uint16_t status, std::string body, std::vector<AnswerHeader> headers = {}) {
  return Answer(status, std::move(headers), std::move(body));
}

// Keeps some received text next to the transport error, so a test can tell whether a reader lets
// the partial body through.
Answer broken(std::uint16_t status, TransportError::Kind kind) {
  return Answer(status, {}, "partial", TransportError{kind, "error reading response body from url (x): cut"});
}

TEST(ReadJson, DecodesSuccessAndMapsEveryOtherOutcome) {
  // 200 and 299 are the two ends of the success range; the statuses just outside it, such as 302
  // and 101, are in the table below.
  EXPECT_EQ(*read_json(answer(200, R"({"id":"a"})"), testing::id_decoder()), "a");
  EXPECT_EQ(*read_json(answer(299, R"({"id":"b"})"), testing::id_decoder()), "b");

  struct Case {
    std::uint16_t status;
    std::string body;
    CliError::Kind kind;
    std::string message;
  };
  // 204 counts as success, so its empty body goes to the decoder and fails as Json. 302 and 101
  // are not successes and become Api errors with the body as the message, even when it is empty.
  // The byte FF is not valid UTF-8 and shows up as U+FFFD.
  const Case cases[] = {
      {204, "", CliError::Kind::Json, "error decoding response body"},
      {200, R"({"name":"a"})", CliError::Kind::Json, "error decoding response body"},
      {200, "[1,2]", CliError::Kind::Json, "error decoding response body"},
      {409, R"({"conflict":true})", CliError::Kind::Api, R"({"conflict":true})"},
      {404, "task x not found", CliError::Kind::Api, "task x not found"},
      {302, "moved", CliError::Kind::Api, "moved"},
      {101, "", CliError::Kind::Api, ""},
      {500, "bad \xFF byte", CliError::Kind::Api, "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    auto r = read_json(answer(c.status, c.body), testing::id_decoder());
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().kind(), c.kind) << c.status;
    EXPECT_EQ(r.error().message(), c.message) << c.status;
    // Only an Api error carries the status; for the Json rows, status() is 0 although the answer
    // had 200 or 204.
    EXPECT_EQ(r.error().status(), c.kind == CliError::Kind::Api ? c.status : 0) << c.status;
  }
}

TEST(ReadJson, ErrorBodiesAreCutAt400Characters) {
  struct Case {
    std::string body, message;
  };
  // The euro sign takes three bytes, so 400 of them are 1200 bytes. They stay whole with only the
  // 401st dropped, which shows that the limit counts characters and cannot split one.
  std::string euro = "\xE2\x82\xAC", euros401, euros400;
  for (int i = 0; i < 400; ++i) euros400 += euro;
  euros401 = euros400 + euro;
  const Case cases[] = {
      {std::string(1000, 'x'), std::string(400, 'x') + k_ellipsis},
      {std::string(400, 'x'), std::string(400, 'x')},
      {std::string(401, 'x'), std::string(400, 'x') + k_ellipsis},
      {euros401, euros400 + k_ellipsis},
  };
  for (const auto& c : cases) {
    auto r = read_json(answer(503, c.body), testing::id_decoder());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(ReadJson, ABodyThatBrokeOffIsTheClientsDescriptionNeverTheTimeOutText) {
  // Even a time-out keeps the transport error's own description here, with kind Json, where
  // read_bytes would put k_timeout_text.
  auto r = read_json(broken(200, TransportError::Kind::timeout), testing::id_decoder());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CliError::Kind::Json);
  EXPECT_EQ(r.error().message(), "error reading response body from url (x): cut");

  // With an error status the status wins over the broken body: the result is an Api error, and
  // both the partial text and the transport description are left out.
  auto e = read_json(broken(500, TransportError::Kind::other), testing::id_decoder());
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is_api_status(500));
  EXPECT_EQ(e.error().message(), "");
}

TEST(ReadBytes, GivesTheBodyOrTheMappedFailure) {
  // The explicit length 3 is needed because a plain literal would end at the zero byte. The reader
  // must hand that byte on unchanged.
  auto bytes = read_bytes(answer(200, std::string("a\0b", 3)));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{'a', 0, 'b'}));
  // An empty body is a valid result for bytes, while read_json fails on one.
  EXPECT_TRUE(read_bytes(answer(200, ""))->empty());

  auto missing = read_bytes(answer(404, std::string(1000, 'n')));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_api_status(404));
  EXPECT_EQ(missing.error().message(), std::string(400, 'n') + k_ellipsis);

  // A time-out is replaced by the fixed text; other transport failures keep their own description.
  // Both come under a 200, so the status alone does not make the read succeed.
  auto timed_out = read_bytes(broken(200, TransportError::Kind::timeout));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(), k_timeout_text);
  auto cut = read_bytes(broken(200, TransportError::Kind::other));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), CliError::Kind::Http);
  EXPECT_EQ(cut.error().message(), "error reading response body from url (x): cut");
}

TEST(EnsureSuccess, LooksOnlyAtTheStatus) {
  EXPECT_TRUE(ensure_success(answer(204, "")));
  EXPECT_TRUE(ensure_success(answer(200, "not json")));
  // On a success status the body is not judged at all, so even one that broke off passes. It
  // matters only as the message of a failure, as with the 409 below.
  EXPECT_TRUE(ensure_success(broken(200, TransportError::Kind::other)));
  auto r = ensure_success(answer(409, "taken"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_api_status(409));
  EXPECT_EQ(r.error().message(), "taken");
}

TEST(ReadWriteResponse, AcceptedConflictOrError) {
  auto accepted = read_write_response(answer(201, R"({"id":"blk"})"), testing::id_decoder());
  ASSERT_TRUE(accepted);
  // The result has two layers: the outer one is a value or an error, and the value is either
  // Accepted or Conflict. A 409 is therefore a value, not an error as it is in read_json.
  ASSERT_TRUE(std::holds_alternative<Accepted<std::string>>(*accepted));
  EXPECT_EQ(std::get<Accepted<std::string>>(*accepted).record, "blk");

  struct ConflictCase {
    std::string body, json;
  };
  // A conflict body is kept as JSON and written back compactly, so "[1, 2]" becomes "[1,2]". Empty
  // or unparsable text becomes null instead of turning the conflict into an error.
  const ConflictCase conflicts[] = {
      {R"({"overlaps":["b1"]})", R"({"overlaps":["b1"]})"},
      {"[1, 2]", "[1,2]"},
      {"", "null"},
      {"the slot is taken", "null"},
      {"\"text\"", "\"text\""},
  };
  for (const auto& c : conflicts) {
    auto r = read_write_response(answer(409, c.body), testing::id_decoder());
    ASSERT_TRUE(r) << c.body;
    ASSERT_TRUE(std::holds_alternative<Conflict>(*r)) << c.body;
    EXPECT_EQ(std::get<Conflict>(*r).json_text(), c.json);
    EXPECT_EQ(std::get<Conflict>(*r).value(), nlohmann::json::parse(c.json));
  }

  // A success body that is not the record gives the reader's own message.
  auto bad = read_write_response(answer(200, ""), testing::id_decoder());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), CliError::Kind::Json);
  EXPECT_EQ(bad.error().message(), "expected value at line 1 column 1");

  auto error = read_write_response(answer(422, std::string(450, 'q')), testing::id_decoder());
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().is_api_status(422));
  EXPECT_EQ(error.error().message(), std::string(400, 'q') + k_ellipsis);
}

TEST(ReadTextHeader, AbsentTextOrInvalid) {
  // The name is matched without regard to case, the first of two equal names wins, and the value
  // keeps its outer space and tab. A header that is present but empty gives "", which differs from
  // the nullopt of an absent one.
  auto a = answer(200, "", {{"X-Next-Cursor", " c 1\t"}, {"x-next-cursor", "second"}, {"x-empty", ""}});
  EXPECT_EQ(*read_text_header(a, "x-next-cursor", "pagination cursor"), " c 1\t");
  EXPECT_EQ(*read_text_header(a, "x-empty", "l"), "");
  EXPECT_EQ(*read_text_header(a, "x-korvella-pagination-contract", "l"), std::nullopt);

  // Control bytes, DEL and bytes from 80 up are refused, even when they form valid UTF-8 as in the
  // first value; the tab above was accepted. The label passed as third argument ends up in the
  // message.
  for (const char* bad : {"caf\xC3\xA9", "a\x01z", "\x7F", "\x80"}) {
    auto r =
        read_text_header(answer(500, "", {{"x-next-cursor", bad}}), "x-next-cursor", "pagination cursor");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), "http error: API returned an invalid pagination cursor");
  }
}

TEST(ReadPage, HeadersAreCheckedBeforeTheStatus) {
  struct Case {
    std::uint16_t status;
    std::vector<AnswerHeader> headers;
    std::string body;
    CliError::Kind kind;
    std::string message;
  };
  // A good cursor leaves the 500 to decide, while a bad one hides the 500 behind its own error. A
  // body must be an array in which each element decodes: one bad element fails the whole page, not
  // just that entry.
  const Case cases[] = {
      {500, {{"x-next-cursor", "ok"}}, "down", CliError::Kind::Api, "down"},
      {500,
       {{"x-next-cursor", "caf\xC3\xA9"}},
       "down",
       CliError::Kind::Http,
       "API returned an invalid pagination cursor"},
      {200,
       {{"x-korvella-pagination-contract", "task\x01"}},
       "[]",
       CliError::Kind::Http,
       "API returned an invalid pagination contract"},
      {200, {}, R"({"id":"a"})", CliError::Kind::Json, "error decoding response body"},
      {200, {}, R"([{"id":"a"},{"name":"b"}])", CliError::Kind::Json, "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = read_page(answer(c.status, c.body, c.headers), testing::id_list_decoder());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace
}  // namespace korvella::api
