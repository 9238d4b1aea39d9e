/*
 * Checks endpoint operations by running table rows against a loopback server scripted with
 * replies, then comparing the outcome text and the received requests with what the row states.
 * `serve` is the one path to the wire: the expectation functions give it a reply list per scenario
 * and read the `Served` it returns, so no server or token state carries over between scenarios. A
 * separate registry collects row lists, and `registered_rows` joins them in registration order.
 */
#include "support/endpoint_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "support/loopback_server.hpp"

namespace korvella::testing {

namespace {

const char* kind_name(CliError::Kind kind) {
  switch (kind) {
    case CliError::Kind::Crypto:
      return "Crypto";
    case CliError::Kind::Http:
      return "Http";
    case CliError::Kind::Api:
      return "Api";
    case CliError::Kind::Unauthorized:
      return "Unauthorized";
    case CliError::Kind::Config:
      return "Config";
    case CliError::Kind::Json:
      return "Json";
    case CliError::Kind::Refused:
      return "Refused";
  }
  return "?";
}

struct Served {
  std::string outcome;
  std::vector<ReceivedRequest> requests;
  int refreshes = 0;
};

// Makes a new server and session for this one call. A request beyond the scripted replies gets the
// last reply again, so an unwanted extra attempt shows up in `requests`.
Served serve(const EndpointRow& row, std::vector<ScriptedReply> replies, std::string_view id = k_row_id,
             std::optional<CliError> refusal = std::nullopt) {
  LoopbackServer server(in_order(std::move(replies)));
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  session.refusal = std::move(refusal);
  Served served;
  served.outcome = row.call.run(session, id);
  served.requests = server.requests();
  served.refreshes = session.refreshes;
  return served;
}

ScriptedReply success(const EndpointRow& row) { return reply(200, row.call.answer); }

void expect_request(const EndpointRow& row, const ReceivedRequest& request, std::string_view token) {
  EXPECT_EQ(request.method, row.method);
  EXPECT_EQ(request.target, row.target);
  EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(token));
  EXPECT_EQ(request.header_count("Authorization"), 1u);
  if (row.body) {
    EXPECT_EQ(request.body, *row.body);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
  } else {
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
  }
  if (row.idempotent) {
    auto key = request.header("Idempotency-Key");
    // ASSERT leaves just this helper when the key is missing, which keeps `*key` from reading an
    // empty optional.
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->starts_with("cli-")) << *key;
  } else {
    EXPECT_EQ(request.header("Idempotency-Key"), std::nullopt);
  }
}

// Row lists are registered by initializers at namespace scope, whose order is not fixed across
// files. The function-local static is built on first use, so it exists whichever initializer runs
// first.
std::vector<RowSource>& row_sources() {
  static std::vector<RowSource> sources;
  return sources;
}

}  // namespace

bool register_rows(RowSource source) {
  row_sources().push_back(source);
  return true;
}

std::vector<EndpointRow> registered_rows() {
  std::vector<EndpointRow> rows;
  for (RowSource source : row_sources()) {
    auto more = source();
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return rows;
}

std::string describe_error(const CliError& error) {
  std::string text = std::string("error ") + kind_name(error.kind());
  // The status is printed for `Api` alone, and an empty message adds no trailing space: an Api
  // error with 404 and "not here" gives "error Api 404 not here".
  if (error.kind() == CliError::Kind::Api) text += " " + std::to_string(error.status());
  if (!error.message().empty()) text += " " + error.message();
  return text;
}

void expect_rows_cover(std::span<const endpoints::Endpoint> endpoints, std::span<const EndpointRow> rows) {
  for (const auto& endpoint : endpoints) {
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.name == endpoint.name; });
    // A missing row has to end the function, since `row` would be the end iterator in the checks
    // below. The check goes one way: a row without an endpoint is not reported.
    ASSERT_NE(row, rows.end()) << "no row for " << endpoint.name;
    EXPECT_EQ(row->method, endpoint.method()) << endpoint.name;
    EXPECT_EQ(row->special, endpoint.special()) << endpoint.name;
  }
}

void expect_requests(std::span<const EndpointRow> rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Served served = serve(row, {success(row)});
    EXPECT_EQ(served.outcome, "ok");
    ASSERT_EQ(served.requests.size(), 1u);
    expect_request(row, served.requests[0], "tok-1");
    EXPECT_EQ(served.refreshes, 0);
  }
}

void expect_special_statuses(std::span<const EndpointRow> rows) {
  using endpoints::Special;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string on_404 = row.special == Special::absent_on_404  ? "absent"
                               : row.special == Special::empty_on_404 ? "ok"
                                                                      : "error Api 404 not here";
    EXPECT_EQ(serve(row, {reply(404, "not here")}).outcome, on_404);

    const std::string on_409 = row.special == Special::none_on_409 ? "absent"
                               : row.call.keeps_conflict           ? "conflict"
                                                                   : "error Api 409 {\"busy\":true}";
    EXPECT_EQ(serve(row, {reply(409, "{\"busy\":true}")}).outcome, on_409);
    EXPECT_EQ(serve(row, {reply(403, "no")}).outcome, "error Api 403 no");
  }
}

void expect_repeat_after_refresh(std::span<const EndpointRow> rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Served served = serve(row, {reply(401, "expired"), success(row)});
    EXPECT_EQ(served.outcome, "ok");
    EXPECT_EQ(served.refreshes, 1);
    ASSERT_EQ(served.requests.size(), 2u);
    expect_request(row, served.requests[0], "tok-1");
    expect_request(row, served.requests[1], "tok-2");
    // The repeat has to carry the key of the first attempt. For rows that are not idempotent both
    // sides are empty optionals, which compare equal.
    EXPECT_EQ(served.requests[0].header("Idempotency-Key"), served.requests[1].header("Idempotency-Key"));

    // A second 401 ends the call. Because the last reply repeats, a third attempt would be
    // answered too and raise the count above 2.
    const Served twice = serve(row, {reply(401, "expired"), reply(401, "still expired")});
    EXPECT_EQ(twice.outcome, "error Api 401 still expired");
    EXPECT_EQ(twice.refreshes, 1);
    EXPECT_EQ(twice.requests.size(), 2u);

    // When the refresh itself fails, its error is the expected outcome in place of the 401, and
    // the request is not repeated.
    const Served refused =
        serve(row, {reply(401, "expired")}, k_row_id, CliError::api(400, "refresh refused"));
    EXPECT_EQ(refused.outcome, "error Api 400 refresh refused");
    EXPECT_EQ(refused.requests.size(), 1u);

    const Served agent = serve(row, {reply(401, "expired")}, k_row_id, CliError::unauthorized());
    EXPECT_EQ(agent.outcome, "error Unauthorized");
    EXPECT_EQ(agent.requests.size(), 1u);
  }
}

void expect_dot_segments_refused(std::span<const EndpointRow> rows) {
  for (const auto& row : rows) {
    if (!row.takes_id) continue;
    for (std::string_view id : {".", ".."}) {
      SCOPED_TRACE(row.name + " with " + std::string(id));
      // Success is scripted so that an id that got through would give "ok" and a recorded request.
      // The expected prefix ends in a space, which `describe_error` writes here just before a
      // non-empty message, so the refusal must carry a text.
      const Served served = serve(row, {success(row)}, id);
      EXPECT_TRUE(served.outcome.starts_with("error Config ")) << served.outcome;
      EXPECT_TRUE(served.requests.empty());
    }
  }
}

}  // namespace korvella::testing
