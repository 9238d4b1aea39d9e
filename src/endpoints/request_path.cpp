/*
 * Builds request paths from templates and adds optional query pairs to finished ones. fill_path
 * checks path segments and encodes each value it inserts, while refuse_dot_segment lets a caller
 * run the dot check earlier with the same error text.
 */
#include "endpoints/request_path.hpp"

#include <fmt/format.h>

#include "api/url_encoding.hpp"

namespace korvella::endpoints {

namespace {

std::optional<std::string> segment_problem(std::string_view value) {
  if (value.empty()) return "an empty value cannot stand as a segment of a request path";
  if (value == "." || value == "..")
    return fmt::format("\"{}\" cannot stand as a segment of a request path", value);
  return std::nullopt;
}

}  // namespace

Result<void> refuse_dot_segment(std::string_view value) {
  // An empty value passes here, although fill_path refuses it as a path segment.
  if (!value.empty())
    if (auto problem = segment_problem(value)) return std::unexpected(CliError::config(std::move(*problem)));
  return {};
}

Result<std::string> fill_path(std::string_view path_template, std::span<const std::string_view> values) {
  const std::size_t query = path_template.find('?');
  std::string path;
  std::size_t from = 0;
  std::size_t next_value = 0;
  for (std::size_t at = path_template.find(k_path_placeholder); at != std::string_view::npos;
       at = path_template.find(k_path_placeholder, from)) {
    if (next_value == values.size())
      return std::unexpected(
          CliError::config(fmt::format("too few values for the request path {}", path_template)));
    const std::string_view value = values[next_value++];
    // In "/api/tasks/{}?recurrenceScope={}" the "?" is at 13: the "{}" at 11 is checked as a
    // segment, the one at 30 is not and may be empty.
    if (query == std::string_view::npos || at < query) {
      if (auto problem = segment_problem(value))
        return std::unexpected(CliError::config(std::move(*problem)));
    }
    path.append(path_template.substr(from, at - from));
    path.append(api::percent_encode_component(value));
    // The search goes on in the template, not in the output, so a value containing "{}" is not
    // filled again.
    from = at + k_path_placeholder.size();
  }
  if (next_value != values.size())
    return std::unexpected(
        CliError::config(fmt::format("too many values for the request path {}", path_template)));
  path.append(path_template.substr(from));
  return path;
}

// The first present pair brings the "?", so path must not hold a query already. Keys are appended
// unencoded.
std::string build_query_string(std::string_view path, std::span<const QueryPair> pairs) {
  std::string out(path);
  bool first = true;
  for (const QueryPair& pair : pairs) {
    if (!pair.value) continue;
    out += first ? '?' : '&';
    first = false;
    out.append(pair.key);
    out += '=';
    out.append(api::percent_encode_component(*pair.value));
  }
  return out;
}

}  // namespace korvella::endpoints
