/*
 * Checks the text of a media type in one pass from left to right. The helpers take a view by
 * reference and cut what they read off its front, so each goes on where the last one stopped.
 * is_media_type drives them on its own copy of the view and accepts the text only when nothing is
 * left over.
 */
#include "api/multipart_form.hpp"

#include "api/http_text.hpp"

namespace korvella::api {

namespace {

bool is_ows(char c) { return c == ' ' || c == '\t'; }

void skip_ows(std::string_view& s) {
  while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
}

// Takes the longest token at the front of `s`.
std::string_view take_token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && is_http_token(s.substr(n, 1))) ++n;
  auto token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

bool take_quoted_string(std::string_view& s) {
  if (s.empty() || s.front() != '"') return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      // The escaped byte is stepped over here, so an escaped quote does not end the string, but it
      // still has to pass the control-character test below. A backslash at the very end escapes
      // nothing and fails.
      if (++i == s.size()) return false;
      c = static_cast<unsigned char>(s[i]);
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return false;
}

bool take_parameter(std::string_view& s) {
  // White space is not skipped around "=": with "charset =x" the token stops at the space, which
  // is not "=", and the parameter is refused.
  if (take_token(s).empty() || s.empty() || s.front() != '=') return false;
  s.remove_prefix(1);
  if (!s.empty() && s.front() == '"') return take_quoted_string(s);
  return !take_token(s).empty();
}

}  // namespace

bool is_media_type(std::string_view text) {
  std::string_view s = text;
  if (take_token(s).empty() || s.empty() || s.front() != '/') return false;
  s.remove_prefix(1);
  if (take_token(s).empty()) return false;
  for (;;) {
    skip_ows(s);
    if (s.empty()) return true;
    if (s.front() != ';') return false;
    s.remove_prefix(1);
    skip_ows(s);
    if (s.empty()) return true;  // a trailing ";" is tolerated, as most parsers do
    if (!take_parameter(s)) return false;
  }
}

}  // namespace korvella::api
