/*
 * Finds the human-check address in an error body, decides whether it may be opened, and derives
 * the web origin from it. The JSON lookup passes on only an address that the usability check
 * accepts. The origin function does not check again, so it must be given an address that has
 * already passed.
 */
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

// The authority: after "https://", up to the first "/", "?" or "#".
std::string_view authority_of(std::string_view url) {
  const std::string_view rest = url.substr(k_https.size());
  return rest.substr(0, rest.find_first_of("/?#"));
}

// Null both for a missing key and for a value that is no object, so lookups need no type check
// first.
const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace

bool is_usable_challenge_url(std::string_view text) {
  if (!text.starts_with(k_https) || authority_of(text).empty()) return false;
  // Text that is not UTF-8 cannot be handed to a browser as an address.
  for (std::string_view rest = text; !rest.empty();) {
    const auto c = decode_utf8_front(rest);
    if (!c || is_white_space(c->code_point) || is_control(c->code_point)) return false;
    rest.remove_prefix(c->length);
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
  // Only a missing top-level member leads to "extensions"; one that is present but no string ends
  // in none below.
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
