/*
 * Two encoders walk their text byte by byte and share one escape routine; they differ in the
 * punctuation they keep and in how they write a space.
 */
#include "api/url_encoding.hpp"

namespace korvella::api {

namespace {

bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The high four bits pick the first digit and the low four the second, so the byte 0x2F comes out
// as "%2F".
void append_escaped(std::string& out, unsigned char c) {
  constexpr char k_hex[] = "0123456789ABCDEF";
  out += '%';
  out += k_hex[c >> 4];
  out += k_hex[c & 0x0F];
}

}  // namespace

std::string percent_encode_component(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += ch;
    else
      append_escaped(out, c);
  }
  return out;
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += ch;
    else if (c == ' ')
      out += '+';
    else
      append_escaped(out, c);
  }
  return out;
}

}  // namespace korvella::api
