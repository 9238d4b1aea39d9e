#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/crypto_error.hpp"

namespace korvella {

// The one error value of the program above the sealing layer. The entry turns it
// into an exit code and one "korvella: ..." line; the MCP server into a failed
// tool result.
class CliError {
 public:
  enum class Kind { Crypto, Http, Api, Unauthorized, Config, Json, Refused };

  // Implicit on purpose: a sealing failure propagates with TRY unchanged.
  CliError(CryptoError inner)  // NOLINT(google-explicit-constructor)
      : m_kind(Kind::Crypto), m_inner(std::move(inner)) {}

  static CliError http(std::string text) { return CliError(Kind::Http, std::move(text)); }
  static CliError api(std::uint16_t status, std::string message);
  static CliError unauthorized() { return CliError(Kind::Unauthorized, {}); }
  static CliError config(std::string text) { return CliError(Kind::Config, std::move(text)); }
  static CliError json(std::string text) { return CliError(Kind::Json, std::move(text)); }
  static CliError refused(std::string text) { return CliError(Kind::Refused, std::move(text)); }
  // A refusal whose text is a whole sentence of its own, shown without the
  // "refused: " lead that every other refusal carries.
  static CliError refused_verbatim(std::string text);
  // `cause`, as the failure of a write that went out and whose answer was lost,
  // cut off or timed out: the service may well have applied it.
  static CliError unanswered_write(CliError cause);

  Kind kind() const { return m_kind; }
  // The payload text (Http, Api message, Config, Json, Refused); empty otherwise.
  const std::string& message() const { return m_message; }
  // Api only; 0 for every other variant.
  std::uint16_t status() const { return m_status; }
  // The underlying cause: the inner error of Crypto, nothing for the rest.
  const CryptoError* source() const { return m_inner ? &*m_inner : nullptr; }

  bool is_api_status(std::uint16_t status) const { return m_kind == Kind::Api && m_status == status; }
  // A write was sent and no whole answer came back, so nobody knows whether it
  // was applied; the display text stays that of the cause.
  bool is_unanswered_write() const { return m_unanswered_write; }

  std::string display() const;
  std::string debug() const;

 private:
  CliError(Kind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}

  Kind m_kind;
  std::string m_message;
  std::uint16_t m_status = 0;
  bool m_verbatim = false;
  bool m_unanswered_write = false;
  std::optional<CryptoError> m_inner;
};

template <class T>
using Result = std::expected<T, CliError>;

// An exit code or an error: what every command handler yields.
using ExitResult = Result<std::uint8_t>;

}  // namespace korvella
