/*
 * Turns JSON values into text and sends them out, whole or as an array that grows item by item.
 * The array path gathers text in m_text and passes it on in batches, while m_open tells whether
 * the opening bracket is there yet. Items are added first, and finish() is called once after the
 * last.
 */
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

namespace {

// Items are gathered up to about this many bytes before they are written: a
// listing of thousands of items leaves in a few hundred writes rather than one
// for every standard-library buffer's worth.
constexpr std::size_t k_batch_bytes = std::size_t{64} << 10;

}  // namespace

// After finish() the buffer is empty, so this writes only for an array left unfinished, and it
// adds no closing bracket.
JsonArrayWriter::~JsonArrayWriter() {
  if (!m_text.empty()) write_text();
}

void JsonArrayWriter::add(const nlohmann::json& item) {
  m_text += m_open ? ",\n  " : "[\n  ";
  m_open = true;
  const std::size_t start = m_text.size();
  try {
    append_json_pretty(m_text, item, 1);
  } catch (const std::exception&) {
    // start lies behind the separator, so cutting back to it drops the half-rendered item and null
    // takes its place in the array.
    m_text.resize(start);
    m_text += "null";
  }
  write_if_full();
}

void JsonArrayWriter::add_written(const ItemWriter& write) {
  m_text += m_open ? ",\n  " : "[\n  ";
  m_open = true;
  write(m_text, 1);
  write_if_full();
}

void JsonArrayWriter::finish() {
  m_text += m_open ? "\n]\n" : "[]\n";
  write_text();
  // Resets the stream's error flags, which would otherwise make later writes to the same stream
  // fail.
  m_stream.clear();
}

void JsonArrayWriter::write_if_full() {
  if (m_text.size() >= k_batch_bytes) write_text();
}

void JsonArrayWriter::write_text() {
  m_stream.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
  m_text.clear();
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
  // Held over the write and the flush, so that output of another holder of this lock cannot land
  // between them.
  std::lock_guard lock(stdout_lock());
  write_json_line(std::cout, render_json_pretty(value, "{}"));
  flush_stream(std::cout);
}

}  // namespace korvella::core::view
