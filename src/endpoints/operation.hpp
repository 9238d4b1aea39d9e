#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/json_decoder.hpp"
#include "api/refresh_and_repeat.hpp"
#include "api/request_shapes.hpp"
#include "base/try.hpp"
#include "endpoints/body_table.hpp"
#include "endpoints/request_path.hpp"

// An endpoint operation is one row of a table: how its request is sent (method,
// body, answer), its path template, and the error statuses it takes as answers.
// The row is a constant that callers call like a function:
//
//   KORVELLA_DECLARE_OPERATION(get_task, Get, "/api/tasks/{}", records::Task)
//   ...
//   Result<records::Task> task = endpoints::get_task(session, task_id);
//
// The arguments are always, in this order: the session, one text per "{}" of
// the path, the body record for a kind that sends one. Every attempt of the call
// rule sends the same path and the same body bytes.

namespace korvella::endpoints {

// An error status that an endpoint answers with instead of an error.
enum class Special : std::uint8_t {
  none,
  absent_on_404,  // HTTP 404: no record
  empty_on_404,   // HTTP 404: the record with nothing in it
  none_on_409,    // HTTP 409: no record
};

// What a kind of row fixes: the request shape, the error status taken as an
// answer, and, for a JSON shape, whether the body is the caller's record or "{}".
struct Kind {
  api::RequestShape shape;
  Special special = Special::none;
  bool sends_empty_object = false;
};

// The kinds the endpoint tables name. A row gives the answer type where its kind
// reads a record, then the body type where it sends the caller's record.
// clang-format off
inline constexpr Kind Get                    {api::get_json};
inline constexpr Kind GetOrAbsentOn404       {api::get_json, Special::absent_on_404};
inline constexpr Kind GetOrEmptyOn404        {api::get_json, Special::empty_on_404};
inline constexpr Kind GetOrNoneOn409         {api::get_json, Special::none_on_409};
inline constexpr Kind GetBytes               {api::get_bytes};
inline constexpr Kind Post                   {api::post_json};
inline constexpr Kind PostRead               {api::post_json_read};
inline constexpr Kind PostNoContent          {api::post_json_no_content};
inline constexpr Kind PostEmpty              {api::post_empty};
inline constexpr Kind PostEmptyOrAbsentOn404 {api::post_empty, Special::absent_on_404};
inline constexpr Kind PostEmptyObject        {.shape = api::post_json_no_content, .sends_empty_object = true};
inline constexpr Kind Put                    {api::put_json};
inline constexpr Kind PutNoContent           {api::put_json_no_content};
inline constexpr Kind Delete                 {api::delete_no_content};
inline constexpr Kind PostConflictAware      {api::post_json_conflict_aware};
inline constexpr Kind PatchConflictAware     {api::patch_json_conflict_aware};
// clang-format on

struct Endpoint {
  std::string_view name;
  Kind kind;
  std::string_view path;  // template

  constexpr std::string_view method() const { return api::method_name(kind.shape.method); }
  constexpr Special special() const { return kind.special; }
};

struct NoBody {};

namespace detail {

constexpr bool reads_record(const Kind& kind) {
  return kind.shape.reads == api::Reads::record || kind.shape.reads == api::Reads::write_response;
}

constexpr bool takes_body(const Kind& kind) {
  return kind.shape.carries == api::Carries::json && !kind.sends_empty_object;
}

// A row's types after its path: the answer type (void for a kind that reads no
// record) and the body type (NoBody for a kind that takes none).
template <bool ReadsRecord, class... Types>
struct RowTypes;
template <class T>
struct RowTypes<true, T> {
  using answer = T;
  using body = NoBody;
};
template <class T, class B>
struct RowTypes<true, T, B> {
  using answer = T;
  using body = B;
};
template <>
struct RowTypes<false> {
  using answer = void;
  using body = NoBody;
};
template <class B>
struct RowTypes<false, B> {
  using answer = void;
  using body = B;
};

// The result of a kind: the shape's, optional where a status means "no record".
template <Special Sp, class R>
using WithSpecial =
    std::conditional_t<Sp == Special::absent_on_404 || Sp == Special::none_on_409, std::optional<R>, R>;

// The answer, with the endpoint's special status turned into a result.
template <Special Sp, class R>
Result<WithSpecial<Sp, R>> apply_special(Result<R> answer) {
  if constexpr (Sp == Special::none) {
    return answer;
  } else if constexpr (Sp == Special::empty_on_404) {
    if (!answer && answer.error().is_api_status(404)) return R{};
    return answer;
  } else {
    constexpr std::uint16_t status = Sp == Special::absent_on_404 ? 404 : 409;
    if (answer) return std::optional<R>(std::move(*answer));
    if (answer.error().is_api_status(status)) return std::optional<R>();
    return std::unexpected(std::move(answer).error());
  }
}

}  // namespace detail

template <Kind K, std::size_t N, class... Types>
class Operation {
  using Row = detail::RowTypes<detail::reads_record(K), Types...>;

 public:
  using AnswerType = typename Row::answer;
  using Body = typename Row::body;
  static constexpr bool k_has_body = !std::is_same_v<Body, NoBody>;
  using Output = Result<detail::WithSpecial<K.special, api::Outcome<K.shape, AnswerType>>>;

  static_assert(K.shape.carries == api::Carries::nothing || K.shape.carries == api::Carries::json,
                "endpoint rows send no body or a JSON one");
  static_assert(!k_has_body || BodyRecord<Body>, "a body needs a body table");
  static_assert(k_has_body == detail::takes_body(K), "the kind decides whether a body is sent");
  static_assert(N <= 2, "operations take at most two path values");

  consteval Operation(std::string_view name, std::string_view path) : endpoint{name, K, path} {
    if (!is_path_template(path) || path_value_count(path) != N) throw "not an endpoint path template";
  }

  Output operator()(api::TokenSession& s) const requires(N == 0 && !k_has_body) {
    return call(s, {}, nullptr);
  }
  Output operator()(api::TokenSession& s, const Body& body) const requires(N == 0 && k_has_body) {
    return call(s, {}, &body);
  }
  Output operator()(api::TokenSession& s, std::string_view value) const requires(N == 1 && !k_has_body) {
    return call(s, std::array{value}, nullptr);
  }
  Output operator()(api::TokenSession& s, std::string_view value, const Body& body) const
      requires(N == 1 && k_has_body) {
    return call(s, std::array{value}, &body);
  }
  Output operator()(api::TokenSession& s, std::string_view first, std::string_view second) const
      requires(N == 2 && !k_has_body) {
    return call(s, std::array{first, second}, nullptr);
  }
  Output operator()(api::TokenSession& s, std::string_view first, std::string_view second,
                    const Body& body) const requires(N == 2 && k_has_body) {
    return call(s, std::array{first, second}, &body);
  }

  // The request to a path already built from this endpoint's template, for the
  // operations whose query the caller assembles from options.
  Output send(api::TokenSession& s, std::string_view path, const Body* body = nullptr) const {
    if constexpr (K.shape.carries == api::Carries::nothing) {
      return detail::apply_special<K.special>(api::send_with_refresh<K.shape>(s, path, {}, decoder()));
    } else {
      const WrittenBody written = write(body);
      return detail::apply_special<K.special>(
          api::send_with_refresh<K.shape>(s, path, written.json(), decoder()));
    }
  }

  Endpoint endpoint;

 private:
  static api::Decoder<AnswerType> decoder() {
    if constexpr (std::is_void_v<AnswerType>)
      return {};
    else
      return api::json_decoder<AnswerType>();
  }

  static WrittenBody write(const Body* body) {
    if constexpr (k_has_body)
      return write_body(*body);
    else
      return WrittenBody::empty_object();
  }

  Output call(api::TokenSession& s, std::span<const std::string_view> values, const Body* body) const {
    TRY_ASSIGN(const std::string path, fill_path(endpoint.path, values));
    return send(s, path, body);
  }
};

}  // namespace korvella::endpoints

// A group's endpoint table is a list of rows, ROW(name, Kind, path, types...),
// given to these two: one declares each row's operation, the other lists the
// rows' endpoints (for listings and for the tests that go over every endpoint).
#define KORVELLA_DECLARE_OPERATION(name, kind, path, ...)                                               \
  inline constexpr ::korvella::endpoints::Operation<kind, ::korvella::endpoints::path_value_count(path) \
                                                              __VA_OPT__(, ) __VA_ARGS__>               \
      name{#name, path};
#define KORVELLA_LIST_ENDPOINT(name, kind, path, ...) name.endpoint,
