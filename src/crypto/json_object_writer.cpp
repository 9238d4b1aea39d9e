/*
 * Builds a JSON object by appending to one byte buffer: the constructor opens the brace, the
 * adding calls append keys and values, and finish closes the brace and hands the buffer over.
 * Calls can be chained because a bad value is remembered and only finish reports it. Key names are
 * neither validated nor checked for repeats, so a name added twice appears twice.
 */
#include "crypto/json_object_writer.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace korvella::crypto {

JsonObjectWriter::JsonObjectWriter() { m_out.push_back('{'); }

void JsonObjectWriter::key(std::string_view name) {
  if (!m_first) m_out.push_back(',');
  m_first = false;
  quoted(name);
  m_out.push_back(':');
}

void JsonObjectWriter::quoted(std::string_view text) {
  static constexpr char k_hex[] = "0123456789abcdef";
  m_out.push_back('"');
  for (const char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up cannot turn negative and be taken for control
    // characters below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        m_out.insert(m_out.end(), {'\\', '"'});
        break;
      case '\\':
        m_out.insert(m_out.end(), {'\\', '\\'});
        break;
      case '\b':
        m_out.insert(m_out.end(), {'\\', 'b'});
        break;
      case '\f':
        m_out.insert(m_out.end(), {'\\', 'f'});
        break;
      case '\n':
        m_out.insert(m_out.end(), {'\\', 'n'});
        break;
      case '\r':
        m_out.insert(m_out.end(), {'\\', 'r'});
        break;
      case '\t':
        m_out.insert(m_out.end(), {'\\', 't'});
        break;
      default:
        if (c < 0x20) {
          m_out.insert(m_out.end(), {'\\', 'u', '0', '0', static_cast<std::uint8_t>(k_hex[c >> 4]),
                                     static_cast<std::uint8_t>(k_hex[c & 15])});
        } else {
          m_out.push_back(c);
        }
    }
  }
  m_out.push_back('"');
}

JsonObjectWriter& JsonObjectWriter::string(std::string_view name, std::string_view value) {
  key(name);
  if (is_valid_utf8(value)) {
    quoted(value);
  } else if (!m_fault) {
    // Only the first fault is kept. The key has already been written without a value, but finish
    // never releases such a buffer.
    m_fault = fmt::format("the value of `{}` is not valid UTF-8", name);
  }
  return *this;
}

JsonObjectWriter& JsonObjectWriter::null(std::string_view name) {
  key(name);
  m_out.insert(m_out.end(), {'n', 'u', 'l', 'l'});
  return *this;
}

JsonObjectWriter& JsonObjectWriter::number(std::string_view name, std::uint64_t value) {
  key(name);
  const std::string digits = fmt::format("{}", value);
  m_out.insert(m_out.end(), digits.begin(), digits.end());
  return *this;
}

JsonObjectWriter& JsonObjectWriter::string_or_null(std::string_view name,
                                                   const std::optional<SecretString>& value) {
  return value ? string(name, value->view()) : null(name);
}

JsonObjectWriter& JsonObjectWriter::string_if_present(std::string_view name,
                                                      const std::optional<SecretString>& value) {
  return value ? string(name, value->view()) : *this;
}

std::expected<SecretBytes, std::string> JsonObjectWriter::finish() {
  if (m_fault) return std::unexpected(*m_fault);
  m_out.push_back('}');
  // The buffer leaves the writer here, so finish must be the last call on it.
  return std::move(m_out);
}

}  // namespace korvella::crypto
