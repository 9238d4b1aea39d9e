/*
 * Builds task and project JSON from defaults plus overrides, and looks inside sealed texts, either
 * by opening them or by reading their leading bytes.
 */
#include "support/task_fixtures.hpp"

#include "crypto/base64.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::testing {

nlohmann::json task_json(std::string_view id, std::string_view project_id, const nlohmann::json& extra) {
  nlohmann::json task = {{"id", id},
                         {"projectId", project_id},
                         {"isCompleted", false},
                         {"priority", "Medium"},
                         {"recurrenceFrequency", "none"},
                         {"recurrenceInterval", 1},
                         {"contentVersion", 1},
                         {"createdAt", "2026-01-05T00:00:00Z"}};
  // A member in extra replaces the default of the same name, so {"priority": "High"} drops
  // "Medium". The merge is shallow: a nested object is replaced whole.
  task.update(extra);
  return task;
}

nlohmann::json project_json(std::string_view id, const nlohmann::json& extra) {
  nlohmann::json project = {{"id", id}, {"sortOrder", 0}};
  project.update(extra);
  return project;
}

// Non-string JSON, bad base64 and a failed opening all give nullopt alike.
std::optional<std::string> opened(const nlohmann::json& sealed_text, ByteView key, std::string_view binding) {
  if (!sealed_text.is_string()) return std::nullopt;
  const auto blob = crypto::decode_base64(sealed_text.get<std::string>());
  if (!blob) return std::nullopt;
  const auto plain = crypto::open_sealed_blob(*blob, key, binding);
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

std::pair<int, int> scheme_and_epoch(const nlohmann::json& sealed_text) {
  const auto blob = crypto::decode_base64(sealed_text.get<std::string>());
  // Byte 2 is read below, so three bytes are the minimum; {-1, -1} cannot be mistaken for real
  // byte values.
  if (!blob || blob->size() < 3) return {-1, -1};
  return {(*blob)[0], (*blob)[2]};
}

}  // namespace korvella::testing
