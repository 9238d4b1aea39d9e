/*
 * Exercises the operation macros on a made-up record and request instead of the service's own.
 * THING_ENDPOINTS is expanded twice, once to declare callable operations and once to fill
 * k_thing_endpoints, so both come from the same rows. thing_rows then pairs each operation with
 * the method, path and body it is expected to send, and the shared harness takes the table and the
 * rows together. The remaining tests call single operations against a loopback server, to pin down
 * path checking and the decoding of answers.
 */
#include "endpoints/operation.hpp"

#include <gtest/gtest.h>

#include "endpoints/body_fields.hpp"
#include "support/endpoint_harness.hpp"
#include "support/loopback_server.hpp"

namespace korvella::endpoints {
namespace {

using testing::EndpointRow;
using testing::k_encoded_row_id;

// A record and a body of this file's own, so that every kind of row is tried
// without depending on the service's records.
struct Thing {
  // Required by the record table below, so an answer without it fails to decode.
  std::string id;
  // Defaulted in the record table, so an answer may leave it out.
  std::int32_t size = 0;
};

// The tag parameter has no name because only its type matters: it selects this overload for Thing.
const json::RecordTable& record_table(json::Tag<Thing>) {
  using enum json::Presence;
  // Static, like the table built on it, so that the reference returned below stays valid after the
  // call.
  static constexpr json::FieldSpec fields[] = {
      json::field<&Thing::id>("id", required),
      json::field<&Thing::size>("size", defaulted),
  };
  static constexpr json::RecordTable table{"Thing", fields};
  return table;
}

// Has one plain and one optional member, so the body text shows both a key that is always written
// and one whose value may be missing.
struct ThingRequest {
  std::string name;
  std::optional<std::string> note;
};

// The body counterpart of record_table, again selected by the tag's type. The order of the fields
// is the order of the keys in k_body_text.
const BodyTable& body_table(BodyTag<ThingRequest>) {
  // An absent note is still written, as a null, so {"x", nullopt} becomes
  // {"name":"x","note":null}.
  static constexpr BodyField fields[] = {
      body::always<&ThingRequest::name>("name"),
      body::null_when_absent<&ThingRequest::note>("note"),
  };
  static constexpr BodyTable table{"ThingRequest", fields};
  return table;
}

// clang-format off
#define THING_ENDPOINTS(ROW)                                                             \
  ROW(get_thing,           Get,                    "/api/things/{}",            Thing)    \
  ROW(list_things,         Get,                    "/api/things/",              std::vector<Thing>) \
  ROW(find_thing,          GetOrAbsentOn404,       "/api/things/{}/found",      Thing)    \
  ROW(thing_or_empty,      GetOrEmptyOn404,        "/api/things/{}/maybe",      std::vector<Thing>) \
  ROW(thing_unless_busy,   GetOrNoneOn409,         "/api/things/{}/unless",     Thing)    \
  ROW(thing_bytes,         GetBytes,               "/api/things/{}/bytes")                \
  ROW(create_thing,        Post,                   "/api/things/",              Thing, ThingRequest) \
  ROW(touch_thing,         PostNoContent,          "/api/things/{}/touch",      ThingRequest) \
  ROW(start_thing,         PostEmpty,              "/api/things/{}/start",      Thing)    \
  ROW(claim_thing,         PostEmptyOrAbsentOn404, "/api/things/{}/claim",      Thing)    \
  ROW(finish_thing,        PostEmptyObject,        "/api/things/{}/finish")               \
  ROW(replace_thing,       Put,                    "/api/things/{}",            Thing, ThingRequest) \
  ROW(store_thing,         PutNoContent,           "/api/things/{}/store",      ThingRequest) \
  ROW(delete_thing,        Delete,                 "/api/things/{}?scope={}")             \
  ROW(book_thing,          PostConflictAware,      "/api/things/book",          Thing, ThingRequest) \
  ROW(move_thing,          PatchConflictAware,     "/api/things/{}/parts/{}",   Thing, ThingRequest)
// clang-format on

THING_ENDPOINTS(KORVELLA_DECLARE_OPERATION)
constexpr Endpoint k_thing_endpoints[] = {THING_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

// Checked while compiling, which also requires the declared operations to be usable in constant
// expressions.
static_assert(get_thing.endpoint.method() == "GET");
static_assert(move_thing.endpoint.method() == "PATCH");
// The placeholder in the query belongs to the path template just like the one in the path, so
// delete_thing takes two values.
static_assert(delete_thing.endpoint.path == "/api/things/{}?scope={}");

// The name holds a non-ASCII letter and quotation marks, so the expected text shows that the
// letter is sent as it is and the quotes are escaped.
const ThingRequest k_body{"café \"one\"", std::nullopt};
// A raw string, so the backslashes are part of the expected body and not C++ escapes.
const std::string k_body_text = R"({"name":"café \"one\"","note":null})";

// Each row gives a name, a call, the method, the path and, where needed, the body, the special
// status and a flag. The flag is false on the rows whose call ignores the id it is handed. Adding
// an operation to THING_ENDPOINTS calls for a row here as well.
std::vector<EndpointRow> thing_rows() {
  using namespace testing;
  // The expected paths contain the id in its encoded form. Two rows go further: delete_thing turns
  // "This&That" into This%26That while the template's own ? and = stay, and move_thing puts the id
  // in the second placeholder, after a fixed "p".
  const std::string id(k_encoded_row_id);
  return {
      {"get_thing", record<Thing>([](auto& s, auto i) { return get_thing(s, i); }), "GET",
       "/api/things/" + id},
      {"list_things", record<std::vector<Thing>>([](auto& s, auto) { return list_things(s); }), "GET",
       "/api/things/", std::nullopt, Special::none, false},
      {"find_thing", optional_record<Thing>([](auto& s, auto i) { return find_thing(s, i); }), "GET",
       "/api/things/" + id + "/found", std::nullopt, Special::absent_on_404},
      {"thing_or_empty", record<std::vector<Thing>>([](auto& s, auto i) { return thing_or_empty(s, i); }),
       "GET", "/api/things/" + id + "/maybe", std::nullopt, Special::empty_on_404},
      {"thing_unless_busy", optional_record<Thing>([](auto& s, auto i) { return thing_unless_busy(s, i); }),
       "GET", "/api/things/" + id + "/unless", std::nullopt, Special::none_on_409},
      {"thing_bytes", bytes([](auto& s, auto i) { return thing_bytes(s, i); }), "GET",
       "/api/things/" + id + "/bytes"},
      {"create_thing", record<Thing>([](auto& s, auto) { return create_thing(s, k_body); }), "POST",
       "/api/things/", k_body_text, Special::none, false},
      {"touch_thing", nothing([](auto& s, auto i) { return touch_thing(s, i, k_body); }), "POST",
       "/api/things/" + id + "/touch", k_body_text},
      {"start_thing", record<Thing>([](auto& s, auto i) { return start_thing(s, i); }), "POST",
       "/api/things/" + id + "/start"},
      {"claim_thing", optional_record<Thing>([](auto& s, auto i) { return claim_thing(s, i); }), "POST",
       "/api/things/" + id + "/claim", std::nullopt, Special::absent_on_404},
      {"finish_thing", nothing([](auto& s, auto i) { return finish_thing(s, i); }), "POST",
       "/api/things/" + id + "/finish", "{}"},
      {"replace_thing", record<Thing>([](auto& s, auto i) { return replace_thing(s, i, k_body); }), "PUT",
       "/api/things/" + id, k_body_text},
      {"store_thing", nothing([](auto& s, auto i) { return store_thing(s, i, k_body); }), "PUT",
       "/api/things/" + id + "/store", k_body_text},
      {"delete_thing", nothing([](auto& s, auto i) { return delete_thing(s, i, "This&That"); }), "DELETE",
       "/api/things/" + id + "?scope=This%26That"},
      {"book_thing", conflict_aware<Thing>([](auto& s, auto) { return book_thing(s, k_body); }), "POST",
       "/api/things/book", k_body_text, Special::none, false},
      {"move_thing", conflict_aware<Thing>([](auto& s, auto i) { return move_thing(s, "p", i, k_body); }),
       "PATCH", "/api/things/p/parts/" + id, k_body_text},
  };
}

// The table and the rows are written separately, so a wrong method or path in one is not copied
// into the other.
TEST(Operation, EveryKindOfRowSendsAndReadsAsDeclared) {
  const auto rows = thing_rows();
  testing::expect_endpoint_table(k_thing_endpoints, rows);
}

// The first value is acceptable and only the second is "..", so the refusal can come from nothing
// but the second placeholder.
TEST(Operation, ASecondPathValueIsCheckedLikeTheFirst) {
  // A good answer stands ready, so a request that did slip out would be answered and counted.
  testing::LoopbackServer server(testing::in_order({testing::reply(200, "{}")}));
  testing::FakeRetryTiming timing;
  testing::FakeTokenSession session(testing::test_client(server.base_url(), timing));
  auto refused = move_thing(session, "p1", "..", k_body);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CliError::Kind::Config);
  // Zero requests shows that the value is refused before anything is sent.
  EXPECT_EQ(server.request_count(), 0u);
}

// The status is 200 throughout, so the failure comes from reading the body and not from the
// status.
TEST(Operation, AnUndecodableSuccessAnswerIsAJsonError) {
  // In turn: no JSON at all, an object without the required id, an array where one object is
  // expected, and an id that is a number instead of a string.
  for (std::string body : {"", "{}", "[{\"id\":\"a\"}]", "{\"id\":7}"}) {
    SCOPED_TRACE(body);
    testing::LoopbackServer server(testing::in_order({testing::reply(200, body)}));
    testing::FakeRetryTiming timing;
    testing::FakeTokenSession session(testing::test_client(server.base_url(), timing));
    auto thing = get_thing(session, "t1");
    ASSERT_FALSE(thing);
    EXPECT_EQ(thing.error().kind(), CliError::Kind::Json);
  }
}

// The second element has no size and carries an unknown key with an array in it. Neither stops the
// list from being read.
TEST(Operation, AnswersAreReadIntoTheRecord) {
  testing::LoopbackServer server(
      testing::in_order({testing::reply(200, R"([{"id":"a","size":3},{"id":"b","extra":[1]}])")}));
  testing::FakeRetryTiming timing;
  testing::FakeTokenSession session(testing::test_client(server.base_url(), timing));
  auto things = list_things(session);
  // Has to be an ASSERT, since the lines after it dereference the result.
  ASSERT_TRUE(things) << things.error().display();
  ASSERT_EQ(things->size(), 2u);
  EXPECT_EQ((*things)[0].id, "a");
  EXPECT_EQ((*things)[0].size, 3);
  EXPECT_EQ((*things)[1].id, "b");
}

}  // namespace
}  // namespace korvella::endpoints
