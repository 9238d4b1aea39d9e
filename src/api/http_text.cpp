/*
 * Byte-wise ASCII checks and comparison for HTTP header text, independent of the locale.
 */
#include "api/http_text.hpp"

#include <algorithm>

namespace korvella::api {

namespace {

bool is_tchar(unsigned char c) {
  constexpr std::string_view k_symbols = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         k_symbols.find(static_cast<char>(c)) != std::string_view::npos;
}

// 'A' (65) becomes 'a' (97); bytes outside A-Z, including non-ASCII ones, stay as they are.
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

// Emptiness is tested separately because all_of is true for an empty range.
bool is_http_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal is given no end for b and would read past a shorter
  // one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
         });
}

// An empty value passes. CR and LF fail, so an accepted value cannot start another header line.
bool is_visible_ascii_field(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

}  // namespace korvella::api
