/*
 * Renders a sealing error either as a sentence or as its variant name with the quoted message,
 * going by the kind in both cases.
 */
#include "base/crypto_error.hpp"

#include <fmt/format.h>

namespace korvella {

namespace {

const char* kind_name(CryptoError::Kind kind) {
  switch (kind) {
    case CryptoError::Kind::Auth:
      return "Auth";
    case CryptoError::Kind::Format:
      return "Format";
    case CryptoError::Kind::Unsupported:
      return "Unsupported";
    case CryptoError::Kind::Kdf:
      return "Kdf";
    case CryptoError::Kind::Base64:
      return "Base64";
    case CryptoError::Kind::EmptyAad:
      return "EmptyAad";
  }
  // With no default label above, a compiler that checks switches over enums can point out a kind
  // that was added but not named here.
  return "?";
}

// Has to agree with the factories: auth() and empty_aad() store an empty text, so debug() prints
// those two as a bare name instead of Auth("").
bool carries_message(CryptoError::Kind kind) {
  return kind != CryptoError::Kind::Auth && kind != CryptoError::Kind::EmptyAad;
}

}  // namespace

std::string CryptoError::display() const {
  switch (m_kind) {
    case Kind::Auth:
      return "authentication failed (wrong key, wrong AAD, or tampered data)";
    case Kind::Format:
      return "malformed data: " + m_message;
    case Kind::Unsupported:
      return "unsupported: " + m_message;
    case Kind::Kdf:
      return "kdf error: " + m_message;
    case Kind::Base64:
      return "base64 error: " + m_message;
    case Kind::EmptyAad:
      return "content AAD is required";
  }
  return {};
}

std::string CryptoError::debug() const {
  if (!carries_message(m_kind)) return kind_name(m_kind);
  return fmt::format("{}({:?})", kind_name(m_kind), m_message);
}

std::string display_crypto_error(const CryptoError& error) { return error.display(); }

}  // namespace korvella
