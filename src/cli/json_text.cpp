/*
 * Serializes with nlohmann's strict default, whose exception on invalid UTF-8 becomes the fallback
 * text.
 */
#include "cli/json_text.hpp"

#include <nlohmann/json.hpp>

namespace korvella::cli {

std::string json_text_or_empty_object(const nlohmann::json& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

}  // namespace korvella::cli
