#pragma once

#include <expected>
#include <string>
#include <variant>

namespace korvella {

// The error of every sealing and key-handling operation. Four variants carry a
// message; Auth never says which check failed, on purpose.
class CryptoError {
 public:
  enum class Kind { Auth, Format, Unsupported, Kdf, Base64, EmptyAad };

  static CryptoError auth() { return CryptoError(Kind::Auth, {}); }
  static CryptoError format(std::string msg) { return CryptoError(Kind::Format, std::move(msg)); }
  static CryptoError unsupported(std::string msg) { return CryptoError(Kind::Unsupported, std::move(msg)); }
  static CryptoError kdf(std::string msg) { return CryptoError(Kind::Kdf, std::move(msg)); }
  static CryptoError base64(std::string msg) { return CryptoError(Kind::Base64, std::move(msg)); }
  static CryptoError empty_aad() { return CryptoError(Kind::EmptyAad, {}); }

  Kind kind() const { return m_kind; }
  const std::string& message() const { return m_message; }

  // "malformed data: key must be 32 bytes" and the like.
  std::string display() const;
  // The variant name, then its quoted message for the four that carry one.
  std::string debug() const;

  friend bool operator==(const CryptoError&, const CryptoError&) = default;

 private:
  CryptoError(Kind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}

  Kind m_kind;
  std::string m_message;
};

std::string display_crypto_error(const CryptoError& error);

template <class T>
using CryptoResult = std::expected<T, CryptoError>;

}  // namespace korvella
