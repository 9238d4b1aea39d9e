#include "core/portability/record_text.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "core/view/json_text_writer.hpp"
#include "json/reader.hpp"

namespace korvella::json {
namespace {

template <class Number>
void append_number(std::string& out, Number number) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

struct Member {
  std::size_t key_at, key_size, value_at, value_size;
};

// One value, written compact; `id` (for the element itself only) takes the
// text of its "id" member.
bool transcribe(Reader& reader, std::string& out, std::string* id) {
  const int c = reader.peek();
  switch (c) {
    case '{': {
      reader.advance();
      if (!reader.enter()) return false;
      // Keys and values go into one buffer as they come; the members are then
      // written in key order, the last of repeated keys kept, as a map holds them.
      std::string buffer;
      std::vector<Member> members;
      bool first = true;
      std::string_view key;
      std::string text;
      while (reader.next_member(first, key)) {
        Member member{buffer.size(), key.size(), 0, 0};
        buffer += key;
        if (!reader.colon()) return false;
        member.value_at = buffer.size();
        const bool names_id = id != nullptr && std::string_view(buffer).substr(member.key_at, member.key_size) == "id";
        if (names_id && reader.peek() == '"') {
          if (!reader.read_string(text)) return false;
          core::view::append_read_json_string(buffer, text);
          *id = text;
        } else {
          if (names_id) id->clear();
          if (!transcribe(reader, buffer, nullptr)) return false;
        }
        member.value_size = buffer.size() - member.value_at;
        members.push_back(member);
      }
      if (reader.failed()) return false;
      reader.leave();
      const auto key_of = [&](const Member& m) { return std::string_view(buffer).substr(m.key_at, m.key_size); };
      std::stable_sort(members.begin(), members.end(),
                       [&](const Member& a, const Member& b) { return key_of(a) < key_of(b); });
      if (members.empty()) {
        out += "{}";
        return true;
      }
      out += '{';
      bool first_written = true;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && key_of(members[i + 1]) == key_of(members[i])) continue;
        if (!first_written) out += ',';
        first_written = false;
        core::view::append_read_json_string(out, key_of(members[i]));
        out += ':';
        out.append(buffer, members[i].value_at, members[i].value_size);
      }
      out += '}';
      return true;
    }
    case '[': {
      reader.advance();
      if (!reader.enter()) return false;
      bool first = true;
      bool empty = true;
      out += '[';
      while (reader.next_element(first)) {
        if (!empty) out += ',';
        empty = false;
        if (!transcribe(reader, out, nullptr)) return false;
      }
      if (reader.failed()) return false;
      reader.leave();
      out += ']';
      return true;
    }
    case '"': {
      std::string text;
      if (!reader.read_string(text)) return false;
      core::view::append_read_json_string(out, text);
      return true;
    }
    case 't':
    case 'f': {
      bool b = false;
      if (!reader.read_bool(b)) return false;
      out += b ? "true" : "false";
      return true;
    }
    case 'n': {
      bool was_null = false;
      if (!reader.take_null(was_null)) return false;
      out += "null";
      return true;
    }
    default: {
      if (c != '-' && !(c >= '0' && c <= '9')) return reader.fail_not_a_value();
      Number n;
      if (!reader.scan_number(n)) return false;
      switch (n.kind) {
        case Number::Kind::unsigned_integer:
          append_number(out, n.u);
          break;
        case Number::Kind::negative_integer:
          append_number(out, n.i);
          break;
        case Number::Kind::floating:
          // nlohmann's own form of a double, which is what a tree would print.
          out += nlohmann::json(n.f).dump();
          break;
      }
      return true;
    }
  }
}

}  // namespace

bool Codec<core::portability::RecordText>::read(Reader& reader, core::portability::RecordText& out) {
  out.text.clear();
  out.id.clear();
  if (!transcribe(reader, out.text, &out.id)) return false;
  out.text.shrink_to_fit();
  return true;
}

}  // namespace korvella::json
