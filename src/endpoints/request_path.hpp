#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"

// Paths of the service's endpoints are templates such as
// "/api/tasks/{}/comments/{}" or "/api/tasks/{}?recurrenceScope={}": each "{}"
// before the "?" is one whole path segment, each one after it a query value.

namespace korvella::endpoints {

inline constexpr std::string_view k_path_placeholder = "{}";

// How many values a path template takes.
constexpr std::size_t path_value_count(std::string_view path_template) {
  std::size_t count = 0;
  for (std::size_t at = path_template.find(k_path_placeholder); at != std::string_view::npos;
       at = path_template.find(k_path_placeholder, at + k_path_placeholder.size()))
    ++count;
  return count;
}

// Whether a template is one an endpoint may have: it starts with "/api/", and
// every "{}" is a whole segment ("/{}/", "/{}?" or "/{}" at the end) before the
// query, or a whole value ("={}" followed by "&" or the end) after it.
constexpr bool is_path_template(std::string_view path_template) {
  if (!path_template.starts_with("/api/")) return false;
  const std::size_t query = path_template.find('?');
  for (std::size_t at = path_template.find(k_path_placeholder); at != std::string_view::npos;
       at = path_template.find(k_path_placeholder, at + k_path_placeholder.size())) {
    const std::size_t after = at + k_path_placeholder.size();
    const char before = path_template[at - 1];
    const char next = after < path_template.size() ? path_template[after] : '\0';
    const bool in_query = query != std::string_view::npos && at > query;
    if (in_query ? (before != '=' || (next != '&' && next != '\0'))
                 : (before != '/' || (next != '/' && next != '?' && next != '\0')))
      return false;
  }
  return true;
}

// The template with its "{}" filled in order, each value percent-encoded as a
// URL component. A path value that is empty, "." or ".." is refused with
// `CliError::Config` before anything is sent: the HTTP stack would merge it
// with its neighbours (libcurl removes dot segments), and the bearer token would
// go to another endpoint than the one named (".." after a task id is the task
// collection). Query values are only encoded.
[[nodiscard]] Result<std::string> fill_path(std::string_view path_template,
                                            std::span<const std::string_view> values);

// Config when the value is "." or "..", which no request path can carry as a
// segment of its own: for callers that refuse such an id before they ask for
// anything, with the text `fill_path` would give.
[[nodiscard]] Result<void> refuse_dot_segment(std::string_view value);

// One member of a query: a fixed key and a value that may be absent.
struct QueryPair {
  std::string_view key;
  std::optional<std::string_view> value;
};

// "true" when the flag is set, else absent: the form of the boolean options.
inline std::optional<std::string_view> true_when(bool flag) {
  return flag ? std::optional<std::string_view>("true") : std::nullopt;
}

// The path followed by "?key=value&..." for the pairs whose value is present,
// in the order given, each value percent-encoded; the path alone when none is.
std::string build_query_string(std::string_view path, std::span<const QueryPair> pairs);

}  // namespace korvella::endpoints
