#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>

namespace korvella::api {

// The body of an HTTP 409 answer to a conflict-aware write, as a JSON value of
// any kind; the JSON null when the body is empty or is not JSON.
class Conflict {
 public:
  // Parses `body`; anything that is not one JSON value becomes null.
  static Conflict from_body(std::string_view body);

  nlohmann::json value() const;
  // The value written compactly ("null" for a body that was not JSON).
  const std::string& json_text() const { return m_json_text; }

 private:
  explicit Conflict(std::string json_text) : m_json_text(std::move(json_text)) {}
  std::string m_json_text;
};

template <class T>
struct Accepted {
  T record;
};

// The answer of a conflict-aware write.
template <class T>
using WriteResponse = std::variant<Accepted<T>, Conflict>;

}  // namespace korvella::api
