/*
 * Sends an empty JSON object through the no-content POST wrapper, which handles refresh and
 * repeat.
 */
#include "endpoints/refresh_wrappers.hpp"

#include <nlohmann/json.hpp>

namespace korvella::endpoints {

Result<void> post_empty_object_with_refresh(TokenSession& session, std::string_view path) {
  return post_no_content_with_refresh(session, path, JsonBody::object());
}

}  // namespace korvella::endpoints
