#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto_error.hpp"
#include "base/secret.hpp"

namespace korvella::crypto {

// Writes one compact JSON object straight into a wiping buffer, keys in the
// order they are added, so a sealed document's plaintext never passes through
// an ordinary string. Quotation mark, reverse solidus and control characters
// are escaped; everything else is written as UTF-8. Text that is not valid
// UTF-8 cannot be JSON and fails finish().
class JsonObjectWriter {
 public:
  JsonObjectWriter();

  JsonObjectWriter& string(std::string_view key, std::string_view value);
  JsonObjectWriter& null(std::string_view key);
  JsonObjectWriter& number(std::string_view key, std::uint64_t value);
  // The value, or null when absent.
  JsonObjectWriter& string_or_null(std::string_view key, const std::optional<SecretString>& value);
  // The value, or no key at all when absent.
  JsonObjectWriter& string_if_present(std::string_view key, const std::optional<SecretString>& value);

  // The object's bytes, or the first fault as its message.
  [[nodiscard]] std::expected<SecretBytes, std::string> finish();

 private:
  void key(std::string_view name);
  void quoted(std::string_view text);

  SecretBytes m_out;
  std::optional<std::string> m_fault;
  bool m_first = true;
};

}  // namespace korvella::crypto
