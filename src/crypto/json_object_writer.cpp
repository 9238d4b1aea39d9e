#include "crypto/json_object_writer.hpp"

#include <fmt/format.h>

namespace korvella::crypto {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

}  // namespace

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
  return std::move(m_out);
}

}  // namespace korvella::crypto
