/*
 * Reads JSON numbers into doubles and arbitrary JSON into a nlohmann::json tree. The tree reader
 * picks a branch from the next character and calls itself for members and elements, with all calls
 * sharing one Reader that holds the position and the failure state.
 */
#include "json/codec.hpp"

#include <nlohmann/json.hpp>

namespace korvella::json {

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
bool Codec<double>::read(Reader& reader, double& out) {
  Number n;
  if (!reader.read_number(n, type_info.expected)) return false;
  switch (n.kind) {
    case Number::Kind::unsigned_integer:
      out = static_cast<double>(n.u);
      break;
    case Number::Kind::negative_integer:
      out = static_cast<double>(n.i);
      break;
    case Number::Kind::floating:
      out = n.f;
      break;
  }
  return true;
}

// On failure out may hold a partly built object or array, so callers must use it only after true.
bool Codec<nlohmann::json>::read(Reader& reader, nlohmann::json& out) {
  int c = reader.peek();
  switch (c) {
    case '{': {
      reader.advance();
      if (!reader.enter()) return false;
      out = nlohmann::json::object();
      bool first = true;
      std::string_view key;
      while (reader.next_member(first, key)) {
        std::string name(key);
        nlohmann::json value;
        if (!reader.colon() || !read(reader, value)) return false;
        // A repeated key overwrites the earlier value: {"a":1,"a":2} yields a = 2.
        out[name] = std::move(value);
      }
      // The loop ends on the closing brace and on an error alike; this check tells them apart
      // before the nesting level is left.
      if (reader.failed()) return false;
      reader.leave();
      return true;
    }
    case '[': {
      reader.advance();
      if (!reader.enter()) return false;
      out = nlohmann::json::array();
      bool first = true;
      while (reader.next_element(first)) {
        nlohmann::json value;
        if (!read(reader, value)) return false;
        out.push_back(std::move(value));
      }
      if (reader.failed()) return false;
      reader.leave();
      return true;
    }
    case '"': {
      std::string text;
      if (!reader.read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case 't':
    case 'f': {
      bool b = false;
      if (!reader.read_bool(b)) return false;
      out = b;
      return true;
    }
    case 'n': {
      bool was_null = false;
      if (!reader.take_null(was_null)) return false;
      out = nullptr;
      return true;
    }
    default: {
      if (c != '-' && !(c >= '0' && c <= '9')) return reader.fail_not_a_value();
      Number n;
      if (!reader.scan_number(n)) return false;
      // Integers stay integers instead of passing through double, which would round large ones.
      switch (n.kind) {
        case Number::Kind::unsigned_integer:
          out = n.u;
          break;
        case Number::Kind::negative_integer:
          out = n.i;
          break;
        case Number::Kind::floating:
          out = n.f;
          break;
      }
      return true;
    }
  }
}

}  // namespace korvella::json
