#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"

namespace korvella::json {

// Writes one compact JSON object straight into a wiping buffer, keys in the
// order they are added, so a sealed document's plaintext never passes through
// an ordinary string. Quotation mark, reverse solidus and control characters
// are escaped; everything else is written as UTF-8. Text that is not valid
// UTF-8 cannot be JSON and fails finish().
class ObjectWriter {
 public:
  ObjectWriter();

  ObjectWriter& string(std::string_view key, std::string_view value);
  ObjectWriter& null(std::string_view key);
  ObjectWriter& number(std::string_view key, std::uint64_t value);
  // The value, or null when absent.
  ObjectWriter& string_or_null(std::string_view key, const std::optional<SecretString>& value);
  // The value, or no key at all when absent.
  ObjectWriter& string_if_present(std::string_view key, const std::optional<SecretString>& value);

  // A key, then exactly one value for it: the pieces the record writer (and
  // the ones above) are made of.
  void key(std::string_view name);
  void string_value(std::string_view value);
  void null_value();
  void unsigned_value(std::uint64_t value);
  void signed_value(std::int64_t value);

  // The object's bytes, or the first fault as its message.
  [[nodiscard]] std::expected<SecretBytes, std::string> finish();

 private:
  void quoted(std::string_view text);
  void raw(std::string_view text);

  SecretBytes m_out;
  std::optional<std::string> m_fault;
  std::string_view m_key;  // the key the next value belongs to, for the fault's message
  bool m_first = true;
};

}  // namespace korvella::json
