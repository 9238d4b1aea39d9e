#include "core/portability/document_files.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "json/record.hpp"
#include "platform/file_reading.hpp"
#include "platform/file_writing.hpp"

namespace korvella::core::portability {

Result<void> write_document_file(const std::filesystem::path& path, std::string_view text) {
  if (auto written = platform::replace_file(path, as_bytes(text)); !written) {
    return std::unexpected(
        CliError::config(fmt::format("could not write {}: {}", path.string(), written.error().message)));
  }
  return {};
}

Result<nlohmann::json> read_document_file(const std::filesystem::path& path) {
  auto bytes = platform::read_regular_file(path);
  if (!bytes) {
    return std::unexpected(
        CliError::config(fmt::format("could not read {}: {}", path.string(), bytes.error().message)));
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!is_valid_utf8(text)) {
    return std::unexpected(CliError::config(
        fmt::format("could not read {}: stream did not contain valid UTF-8", path.string())));
  }
  return json::decode_json<nlohmann::json>(text);
}

}  // namespace korvella::core::portability
