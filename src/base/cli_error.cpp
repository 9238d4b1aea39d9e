/*
 * Builds the error values that need more than a kind and a message, and renders an error in two
 * forms. The display form is a readable sentence; the debug form names the variant and quotes its
 * payload. Neither looks at the unanswered-write mark.
 */
#include "base/cli_error.hpp"

#include <fmt/format.h>

namespace korvella {

CliError CliError::api(std::uint16_t status, std::string message) {
  CliError e(Kind::Api, std::move(message));
  e.m_status = status;
  return e;
}

CliError CliError::refused_verbatim(std::string text) {
  CliError e(Kind::Refused, std::move(text));
  e.m_verbatim = true;
  return e;
}

// Sets the mark and nothing else, so kind, status and message still answer as they did for the
// cause.
CliError CliError::unanswered_write(CliError cause) {
  cause.m_unanswered_write = true;
  return cause;
}

std::string CliError::display() const {
  switch (m_kind) {
    case Kind::Crypto:
      // Only the constructor from a CryptoError yields this kind, and it fills m_inner.
      return "crypto error: " + m_inner->display();
    case Kind::Http:
      return "http error: " + m_message;
    case Kind::Api:
      return fmt::format("api error {}: {}", m_status, m_message);
    case Kind::Unauthorized:
      return "could not unlock: invalid credentials or unreadable key material";
    case Kind::Config:
      return "configuration error: " + m_message;
    case Kind::Json:
      return "json error: " + m_message;
    case Kind::Refused:
      return m_verbatim ? m_message : "refused: " + m_message;
  }
  return {};
}

std::string CliError::debug() const {
  switch (m_kind) {
    case Kind::Crypto:
      return fmt::format("Crypto({})", m_inner->debug());
    case Kind::Http:
      // The {:?} form quotes and escapes, so a line break in the text shows as \n.
      return fmt::format("Http({:?})", m_message);
    case Kind::Api:
      return fmt::format("Api {{ status: {}, message: {:?} }}", m_status, m_message);
    case Kind::Unauthorized:
      return "Unauthorized";
    case Kind::Config:
      return fmt::format("Config({:?})", m_message);
    case Kind::Json:
      return fmt::format("Json({:?})", m_message);
    case Kind::Refused:
      return fmt::format("Refused({:?})", m_message);
  }
  return {};
}

}  // namespace korvella
