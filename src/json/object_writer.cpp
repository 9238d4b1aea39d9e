/*
 * Builds the text of one JSON object by appending to a single buffer. The constructor opens the
 * brace, key() adds the comma and the name, a value method follows it, and finish() closes the
 * brace. A bad string does not stop the writing: it leaves a fault that finish() returns in place
 * of the bytes.
 */
#include "json/object_writer.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace korvella::json {

ObjectWriter::ObjectWriter() { m_out.push_back('{'); }

void ObjectWriter::key(std::string_view name) {
  if (!m_first) m_out.push_back(',');
  m_first = false;
  // Only a view is kept, so the name must stay alive until its value is written.
  m_key = name;
  quoted(name);
  m_out.push_back(':');
}

void ObjectWriter::raw(std::string_view text) { m_out.insert(m_out.end(), text.begin(), text.end()); }

void ObjectWriter::quoted(std::string_view text) {
  static constexpr char k_hex[] = "0123456789abcdef";
  m_out.push_back('"');
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        raw("\\\"");
        break;
      case '\\':
        raw("\\\\");
        break;
      case '\b':
        raw("\\b");
        break;
      case '\f':
        raw("\\f");
        break;
      case '\n':
        raw("\\n");
        break;
      case '\r':
        raw("\\r");
        break;
      case '\t':
        raw("\\t");
        break;
      default:
        if (c < 0x20) {
          const char escape[] = {'\\', 'u', '0', '0', k_hex[c >> 4], k_hex[c & 15]};
          raw(std::string_view(escape, sizeof escape));
        } else {
          m_out.push_back(c);
        }
    }
  }
  m_out.push_back('"');
}

void ObjectWriter::string_value(std::string_view value) {
  if (is_valid_utf8(value)) {
    quoted(value);
  } else if (!m_fault) {
    // The message names the key and leaves the value out; later faults do not replace the first.
    m_fault = fmt::format("the value of `{}` is not valid UTF-8", m_key);
  }
}

void ObjectWriter::null_value() { raw("null"); }

void ObjectWriter::unsigned_value(std::uint64_t value) { raw(fmt::format("{}", value)); }

void ObjectWriter::signed_value(std::int64_t value) { raw(fmt::format("{}", value)); }

ObjectWriter& ObjectWriter::string(std::string_view name, std::string_view value) {
  key(name);
  string_value(value);
  return *this;
}

ObjectWriter& ObjectWriter::null(std::string_view name) {
  key(name);
  null_value();
  return *this;
}

ObjectWriter& ObjectWriter::number(std::string_view name, std::uint64_t value) {
  key(name);
  unsigned_value(value);
  return *this;
}

ObjectWriter& ObjectWriter::string_or_null(std::string_view name, const std::optional<SecretString>& value) {
  return value ? string(name, value->view()) : null(name);
}

ObjectWriter& ObjectWriter::string_if_present(std::string_view name,
                                              const std::optional<SecretString>& value) {
  // Without a value key() is not called, so m_first and the commas stay right.
  return value ? string(name, value->view()) : *this;
}

std::expected<SecretBytes, std::string> ObjectWriter::finish() {
  if (m_fault) return std::unexpected(*m_fault);
  m_out.push_back('}');
  // The buffer is moved out, so the writer is spent after this.
  return std::move(m_out);
}

}  // namespace korvella::json
