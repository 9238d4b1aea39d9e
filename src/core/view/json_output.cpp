#include "core/view/json_output.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

#include "core/view/json_text_writer.hpp"
#include "core/view/output_streams.hpp"

namespace korvella::core::view {

void write_json_array_pretty(std::ostream& stream, std::span<const nlohmann::json> items) {
  JsonArrayWriter writer(stream);
  for (const nlohmann::json& item : items) writer.add(item);
  writer.finish();
}

void JsonArrayWriter::add(const nlohmann::json& item) {
  m_text.assign(m_open ? ",\n  " : "[\n  ");
  m_open = true;
  try {
    append_json_pretty(m_text, item, 1);
  } catch (const std::exception&) {
    m_text.resize(4);
    m_text += "null";
  }
  m_stream.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
}

void JsonArrayWriter::finish() {
  m_stream << (m_open ? "\n]\n" : "[]\n");
  m_stream.clear();
}

std::string render_json_pretty(const nlohmann::json& value, std::string_view fallback) {
  std::string text;
  try {
    append_json_pretty(text, value, 0);
  } catch (const std::exception&) {
    return std::string(fallback);
  }
  return text;
}

std::string render_json_compact(const nlohmann::json& value) {
  std::string text;
  try {
    append_json_compact(text, value);
  } catch (const std::exception&) {
    return "null";
  }
  return text;
}

void print_json_pretty(const nlohmann::json& value) {
  std::lock_guard lock(stdout_lock());
  write_json_line(std::cout, render_json_pretty(value, "{}"));
  flush_stream(std::cout);
}

}  // namespace korvella::core::view
