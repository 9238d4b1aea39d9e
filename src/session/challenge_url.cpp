#include "session/challenge_url.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace korvella::session {
namespace {

constexpr std::string_view k_https = "https://";

constexpr std::string_view k_unusable_address =
    "the API asked for a browser human-check but gave an unusable challenge address; update the CLI "
    "(`korvella self-update`) or log in from the web app";

// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Decodes one UTF-8 character at `i`; false on an ill-formed sequence.
bool next_char(std::string_view text, std::size_t& i, char32_t& out) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    out = lead;
    ++i;
    return true;
  }
  if ((lead & 0xE0) == 0xC0)
    length = 2, c = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0)
    length = 3, c = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0)
    length = 4, c = lead & 0x07;
  else
    return false;
  if (i + length > text.size()) return false;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  out = c;
  i += length;
  return true;
}

// The authority: after "https://", up to the first "/", "?" or "#".
std::string_view authority_of(std::string_view url) {
  const std::string_view rest = url.substr(k_https.size());
  return rest.substr(0, rest.find_first_of("/?#"));
}

const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace

bool is_usable_challenge_url(std::string_view text) {
  // Text that is not UTF-8 cannot be handed to a browser as an address.
  if (!text.starts_with(k_https) || authority_of(text).empty() || !is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!next_char(text, i, c) || is_white_space(c) || is_control(c)) return false;
  }
  return true;
}

std::string origin_of_challenge_url(std::string_view url) {
  std::string_view host = authority_of(url);
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.ends_with(":443")) host.remove_suffix(4);
  std::string origin(k_https);
  for (char c : host) origin.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return origin;
}

Result<std::optional<std::string>> challenge_url_from_error(std::string_view body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  const nlohmann::json* address = member(parsed, "challengeUrl");
  if (address == nullptr) {
    if (const nlohmann::json* extensions = member(parsed, "extensions"))
      address = member(*extensions, "challengeUrl");
  }
  if (address == nullptr || !address->is_string()) return std::nullopt;
  const auto& text = address->get_ref<const std::string&>();
  if (!is_usable_challenge_url(text))
    return std::unexpected(CliError::config(std::string(k_unusable_address)));
  return text;
}

}  // namespace korvella::session
