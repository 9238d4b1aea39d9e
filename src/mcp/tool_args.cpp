#include "mcp/tool_args.hpp"

#include <nlohmann/json.hpp>

namespace korvella::mcp {

std::optional<std::string> read_arguments_into(const nlohmann::json* arguments, void* record,
                                               const json::RecordTable& table) {
  // The record reader visits members in the order of the text; the object's
  // own writing puts its keys in ascending byte order, which decides which of
  // several faults is the one reported.
  const std::string text = arguments == nullptr || arguments->is_null()
                               ? std::string("{}")
                               : arguments->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  json::Reader reader(text, json::Dialect::arguments);
  if (json::read_record(reader, record, table) && reader.finish_document()) return std::nullopt;
  return reader.error().message;
}

}  // namespace korvella::mcp
