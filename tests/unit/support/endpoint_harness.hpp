#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/refresh_and_repeat.hpp"
#include "api/write_response.hpp"
#include "endpoints/operation.hpp"
#include "support/api_fakes.hpp"
#include "support/sample_json.hpp"

// Runs endpoint operations against a recording loopback server, one table row
// per operation: the row says, independently of the operation's declaration,
// what goes on the wire and which error statuses are answers.

namespace korvella::testing {

// What one call gave, as text a table can compare: "ok", "absent",
// "conflict", or "error {Kind} {status} {message}".
using Describe = std::function<std::string(api::TokenSession& session, std::string_view id)>;

// How an operation is called and what it answers with.
struct Call {
  std::string answer;  // the 2xx body the server sends
  Describe run;
  bool keeps_conflict = false;  // HTTP 409 is the answer "conflict"
};

std::string describe_error(const CliError& error);

// The row builders check the operation's result type against the row at
// compile time. `op` takes the session and the id to place in the path.
template <class T, class Op>
Call record(Op op) {
  static_assert(std::is_same_v<std::invoke_result_t<Op, api::TokenSession&, std::string_view>, Result<T>>);
  return {sample_json_of<T>(),
          [op](api::TokenSession& s, std::string_view id) {
            auto r = op(s, id);
            return r ? std::string("ok") : describe_error(r.error());
          },
          false};
}

template <class T, class Op>
Call optional_record(Op op) {
  static_assert(std::is_same_v<std::invoke_result_t<Op, api::TokenSession&, std::string_view>,
                               Result<std::optional<T>>>);
  return {sample_json_of<T>(),
          [op](api::TokenSession& s, std::string_view id) {
            auto r = op(s, id);
            if (!r) return describe_error(r.error());
            return std::string(*r ? "ok" : "absent");
          },
          false};
}

template <class T, class Op>
Call conflict_aware(Op op) {
  static_assert(std::is_same_v<std::invoke_result_t<Op, api::TokenSession&, std::string_view>,
                               Result<api::WriteResponse<T>>>);
  return {sample_json_of<T>(),
          [op](api::TokenSession& s, std::string_view id) {
            auto r = op(s, id);
            if (!r) return describe_error(r.error());
            return std::string(std::holds_alternative<api::Conflict>(*r) ? "conflict" : "ok");
          },
          true};
}

// Success whatever the body; the server sends one that is not the record of
// any operation, to show it is not read.
template <class Op>
Call nothing(Op op) {
  static_assert(std::is_same_v<std::invoke_result_t<Op, api::TokenSession&, std::string_view>, Result<void>>);
  return {"{\"unread\":[1,2",
          [op](api::TokenSession& s, std::string_view id) {
            auto r = op(s, id);
            return r ? std::string("ok") : describe_error(r.error());
          },
          false};
}

template <class Op>
Call bytes(Op op) {
  static_assert(std::is_same_v<std::invoke_result_t<Op, api::TokenSession&, std::string_view>,
                               Result<std::vector<std::uint8_t>>>);
  return {std::string("sealed\0bytes", 12),
          [op](api::TokenSession& s, std::string_view id) {
            auto r = op(s, id);
            if (!r) return describe_error(r.error());
            return std::string(r->size() == 12 ? "ok" : "wrong bytes");
          },
          false};
}

struct EndpointRow {
  EndpointRow(std::string name, Call call, std::string method, std::string target,
              std::optional<std::string> body = std::nullopt,
              endpoints::Special special = endpoints::Special::none, bool takes_id = true,
              bool idempotent = false)
      : name(std::move(name)),
        call(std::move(call)),
        method(std::move(method)),
        target(std::move(target)),
        body(std::move(body)),
        special(special),
        takes_id(takes_id),
        idempotent(idempotent) {}

  std::string name;
  Call call;
  std::string method;
  std::string target;               // path and query, with `k_row_id` placed in it
  std::optional<std::string> body;  // exact bytes; none when no body is sent
  endpoints::Special special;
  bool takes_id;  // whether the id given to the call stands in the path
  bool idempotent;
};

// The id every row places in its path: a value that has to be encoded.
inline constexpr std::string_view k_row_id = "x/y z";
inline constexpr std::string_view k_encoded_row_id = "x%2Fy%20z";

// Every registered endpoint of a table has a row.
void expect_rows_cover(std::span<const endpoints::Endpoint> endpoints, std::span<const EndpointRow> rows);
// Method, target, headers and body bytes of each row, answered with success.
void expect_requests(std::span<const EndpointRow> rows);
// HTTP 404 and 409 turned into results only where the row says.
void expect_special_statuses(std::span<const EndpointRow> rows);
// HTTP 401: one refresh, then the same request with the new token.
void expect_repeat_after_refresh(std::span<const EndpointRow> rows);
// "." and ".." as a path value: `CliError::Config`, nothing sent.
void expect_dot_segments_refused(std::span<const EndpointRow> rows);

// Every area's rows, for the check that no operation goes without one. A test
// file registers its row list once, at namespace scope:
//   const bool k_registered = register_rows(&task_rows);
using RowSource = std::vector<EndpointRow> (*)();
bool register_rows(RowSource source);
std::vector<EndpointRow> registered_rows();

inline void expect_endpoint_table(std::span<const endpoints::Endpoint> endpoints,
                                  std::span<const EndpointRow> rows) {
  expect_rows_cover(endpoints, rows);
  expect_requests(rows);
  expect_special_statuses(rows);
  expect_repeat_after_refresh(rows);
  expect_dot_segments_refused(rows);
}

}  // namespace korvella::testing
