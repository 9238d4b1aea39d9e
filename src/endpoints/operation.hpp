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

#include "api/write_response.hpp"
#include "base/try.hpp"
#include "endpoints/answer_decoder.hpp"
#include "endpoints/body_table.hpp"
#include "endpoints/refresh_wrappers.hpp"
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

// The request shapes with their wrappers of the call rule.
enum class Shape : std::uint8_t {
  get,                   // GET; the answer record
  post,                  // POST a body; the answer record
  post_no_content,       // POST a body; any 2xx answer
  post_empty,            // POST without a body; the answer record
  post_empty_object,     // POST the body "{}"; any 2xx answer
  put,                   // PUT a body; the answer record
  put_no_content,        // PUT a body; any 2xx answer
  delete_no_content,     // DELETE without a body; any 2xx answer
  post_conflict_aware,   // POST a body; the record, or HTTP 409 as a conflict
  patch_conflict_aware,  // PATCH a body; the record, or HTTP 409 as a conflict
  get_bytes,             // GET on the transfer client; the answer's bytes
};

constexpr std::string_view method_of(Shape shape) {
  switch (shape) {
    case Shape::get:
    case Shape::get_bytes:
      return "GET";
    case Shape::put:
    case Shape::put_no_content:
      return "PUT";
    case Shape::delete_no_content:
      return "DELETE";
    case Shape::patch_conflict_aware:
      return "PATCH";
    default:
      return "POST";
  }
}

// An error status that an endpoint answers with instead of an error.
enum class Special : std::uint8_t {
  none,
  absent_on_404,  // HTTP 404: no record
  empty_on_404,   // HTTP 404: the record with nothing in it
  none_on_409,    // HTTP 409: no record
};

struct Endpoint {
  std::string_view name;
  Shape shape;
  std::string_view path;  // template
  Special special = Special::none;

  constexpr std::string_view method() const { return method_of(shape); }
};

struct NoBody {};

namespace detail {

constexpr bool answers_nothing(Shape shape) {
  return shape == Shape::post_no_content || shape == Shape::post_empty_object ||
         shape == Shape::put_no_content || shape == Shape::delete_no_content;
}

template <Shape S, class T, Special Sp>
struct OutputOf {
  using type =
      std::conditional_t<Sp == Special::absent_on_404 || Sp == Special::none_on_409, std::optional<T>, T>;
};
template <class T, Special Sp>
struct OutputOf<Shape::post_conflict_aware, T, Sp> {
  using type = api::WriteResponse<T>;
};
template <class T, Special Sp>
struct OutputOf<Shape::patch_conflict_aware, T, Sp> {
  using type = api::WriteResponse<T>;
};
template <class T, Special Sp>
struct OutputOf<Shape::get_bytes, T, Sp> {
  using type = std::vector<std::uint8_t>;
};

// The answer, with the endpoint's special status turned into a result.
template <Special Sp, class T>
Result<typename OutputOf<Shape::get, T, Sp>::type> apply_special(Result<T> answer) {
  if constexpr (Sp == Special::none) {
    return answer;
  } else if constexpr (Sp == Special::empty_on_404) {
    if (!answer && answer.error().is_api_status(404)) return T{};
    return answer;
  } else {
    constexpr std::uint16_t status = Sp == Special::absent_on_404 ? 404 : 409;
    if (answer) return std::optional<T>(std::move(*answer));
    if (answer.error().is_api_status(status)) return std::optional<T>();
    return std::unexpected(std::move(answer).error());
  }
}

}  // namespace detail

template <Shape S, std::size_t N, class T, class Body = NoBody, Special Sp = Special::none>
class Operation {
 public:
  static constexpr bool k_has_body = !std::is_same_v<Body, NoBody>;
  using Output =
      Result<std::conditional_t<detail::answers_nothing(S), void, typename detail::OutputOf<S, T, Sp>::type>>;

  static_assert(!k_has_body || BodyRecord<Body>, "a body needs a body table");
  static_assert(k_has_body == (S == Shape::post || S == Shape::post_no_content || S == Shape::put ||
                               S == Shape::put_no_content || S == Shape::post_conflict_aware ||
                               S == Shape::patch_conflict_aware),
                "the shape decides whether a body is sent");
  static_assert(N <= 2, "operations take at most two path values");

  consteval Operation(std::string_view name, std::string_view path) : endpoint{name, S, path, Sp} {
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
    if constexpr (S == Shape::get) {
      return detail::apply_special<Sp>(get_with_refresh(s, path, record_decoder<T>()));
    } else if constexpr (S == Shape::post_empty) {
      return detail::apply_special<Sp>(post_empty_with_refresh(s, path, record_decoder<T>()));
    } else if constexpr (S == Shape::post_empty_object) {
      return post_empty_object_with_refresh(s, path);
    } else if constexpr (S == Shape::delete_no_content) {
      return delete_with_refresh(s, path);
    } else if constexpr (S == Shape::get_bytes) {
      return get_bytes_with_refresh(s, path);
    } else {
      const WrittenBody written = write_body(*body);
      if constexpr (S == Shape::post) return post_with_refresh(s, path, written.json(), record_decoder<T>());
      if constexpr (S == Shape::put) return put_with_refresh(s, path, written.json(), record_decoder<T>());
      if constexpr (S == Shape::post_no_content) return post_no_content_with_refresh(s, path, written.json());
      if constexpr (S == Shape::put_no_content) return put_no_content_with_refresh(s, path, written.json());
      if constexpr (S == Shape::post_conflict_aware)
        return post_conflict_aware_with_refresh(s, path, written.json(), record_decoder<T>());
      if constexpr (S == Shape::patch_conflict_aware)
        return patch_conflict_aware_with_refresh(s, path, written.json(), record_decoder<T>());
    }
  }

  Endpoint endpoint;

 private:
  Output call(api::TokenSession& s, std::span<const std::string_view> values, const Body* body) const {
    TRY_ASSIGN(const std::string path, fill_path(endpoint.path, values));
    return send(s, path, body);
  }
};

// The kinds of rows: the shape, the special statuses, then the answer type and
// the body type where the kind has them. N, the number of path values, comes
// from the path template.
template <std::size_t N, class T>
using Get = Operation<Shape::get, N, T>;
template <std::size_t N, class T>
using GetOrAbsentOn404 = Operation<Shape::get, N, T, NoBody, Special::absent_on_404>;
template <std::size_t N, class T>
using GetOrEmptyOn404 = Operation<Shape::get, N, T, NoBody, Special::empty_on_404>;
template <std::size_t N, class T>
using GetOrNoneOn409 = Operation<Shape::get, N, T, NoBody, Special::none_on_409>;
template <std::size_t N>
using GetBytes = Operation<Shape::get_bytes, N, void>;
template <std::size_t N, class T, class B>
using Post = Operation<Shape::post, N, T, B>;
template <std::size_t N, class B>
using PostNoContent = Operation<Shape::post_no_content, N, void, B>;
template <std::size_t N, class T>
using PostEmpty = Operation<Shape::post_empty, N, T>;
template <std::size_t N, class T>
using PostEmptyOrAbsentOn404 = Operation<Shape::post_empty, N, T, NoBody, Special::absent_on_404>;
template <std::size_t N>
using PostEmptyObject = Operation<Shape::post_empty_object, N, void>;
template <std::size_t N, class T, class B>
using Put = Operation<Shape::put, N, T, B>;
template <std::size_t N, class B>
using PutNoContent = Operation<Shape::put_no_content, N, void, B>;
template <std::size_t N>
using Delete = Operation<Shape::delete_no_content, N, void>;
template <std::size_t N, class T, class B>
using PostConflictAware = Operation<Shape::post_conflict_aware, N, T, B>;
template <std::size_t N, class T, class B>
using PatchConflictAware = Operation<Shape::patch_conflict_aware, N, T, B>;

}  // namespace korvella::endpoints

// A group's endpoint table is a list of rows, ROW(name, Kind, path, types...),
// given to these two: one declares each row's operation, the other lists the
// rows' endpoints (for listings and for the tests that go over every endpoint).
#define KORVELLA_DECLARE_OPERATION(name, kind, path, ...)                                               \
  inline constexpr kind<::korvella::endpoints::path_value_count(path) __VA_OPT__(, ) __VA_ARGS__> name{ \
      #name, path};
#define KORVELLA_LIST_ENDPOINT(name, kind, path, ...) name.endpoint,
