#include "core/portability/record_text.hpp"

#include <algorithm>
#include <charconv>
#include <deque>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "core/view/json_text_writer.hpp"
#include "json/reader.hpp"

namespace korvella::json {
namespace {

constexpr int k_indent = 2;

void new_line(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth * k_indent), ' ');
}

template <class Number>
void append_number(std::string& out, Number number) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

struct Member {
  std::size_t key_at, key_size, value_at, value_size;
};

// Room for the objects being read, one level of nesting each, kept from
// record to record; and the order the last record's keys were put in, which
// the next record, sent with the same keys in the same order, takes as it is.
struct Scratch {
  struct Level {
    std::string buffer;
    std::vector<Member> members;
  };
  std::deque<Level> levels;  // a deque: a level stays where it is as deeper ones are added
  std::string last_keys;                // the keys of the last record, each ended by a zero byte
  std::vector<std::uint32_t> last_order;  // where each of them went

  Level& level(std::size_t depth) {
    if (levels.size() <= depth) levels.resize(depth + 1);
    Level& at = levels[depth];
    at.buffer.clear();
    at.members.clear();
    return at;
  }
};

class Transcriber {
 public:
  Transcriber(Reader& reader, Scratch& scratch) : m_reader(reader), m_scratch(scratch) {}

  // One value, written pretty at `depth`; `id` (for a record itself only)
  // takes the text of its "id" member.
  bool value(std::string& out, int depth, std::string* id) {
    const int c = m_reader.peek();
    switch (c) {
      case '{':
        return object(out, depth, id);
      case '[':
        return array(out, depth);
      case '"': {
        if (!m_reader.read_string(m_text)) return false;
        core::view::append_read_json_string(out, m_text);
        return true;
      }
      case 't':
      case 'f': {
        bool b = false;
        if (!m_reader.read_bool(b)) return false;
        out += b ? "true" : "false";
        return true;
      }
      case 'n': {
        bool was_null = false;
        if (!m_reader.take_null(was_null)) return false;
        out += "null";
        return true;
      }
      default:
        return number(out, c);
    }
  }

 private:
  bool object(std::string& out, int depth, std::string* id) {
    m_reader.advance();
    if (!m_reader.enter()) return false;
    // Keys and values go into one buffer as they come; the members are then
    // written in key order, the last of repeated keys kept, as a map holds them.
    Scratch::Level& level = m_scratch.level(static_cast<std::size_t>(depth));
    std::string& buffer = level.buffer;
    std::vector<Member>& members = level.members;
    bool first = true;
    std::string_view key;
    while (m_reader.next_member(first, key)) {
      Member member{buffer.size(), key.size(), 0, 0};
      buffer += key;
      if (!m_reader.colon()) return false;
      member.value_at = buffer.size();
      const bool names_id = id != nullptr && key_of(buffer, member) == "id";
      if (names_id && m_reader.peek() == '"') {
        if (!m_reader.read_string(m_text)) return false;
        core::view::append_read_json_string(buffer, m_text);
        *id = m_text;
      } else {
        if (names_id) id->clear();
        if (!value(buffer, depth + 1, nullptr)) return false;
      }
      member.value_size = buffer.size() - member.value_at;
      members.push_back(member);
    }
    if (m_reader.failed()) return false;
    m_reader.leave();
    if (members.empty()) {
      out += "{}";
      return true;
    }
    put_in_key_order(buffer, members, id != nullptr);
    out += '{';
    bool first_written = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && key_of(buffer, members[i + 1]) == key_of(buffer, members[i])) continue;
      if (!first_written) out += ',';
      first_written = false;
      new_line(out, depth + 1);
      core::view::append_read_json_string(out, key_of(buffer, members[i]));
      out += ": ";
      out.append(buffer, members[i].value_at, members[i].value_size);
    }
    new_line(out, depth);
    out += '}';
    return true;
  }

  // Sorts stably by key; a record whose keys come as the last record's did
  // takes that record's order.
  void put_in_key_order(const std::string& buffer, std::vector<Member>& members, bool record) {
    const auto by_key = [&](const Member& a, const Member& b) { return key_of(buffer, a) < key_of(buffer, b); };
    if (!record) {
      std::stable_sort(members.begin(), members.end(), by_key);
      return;
    }
    m_keys.clear();
    for (const Member& member : members) {
      m_keys += key_of(buffer, member);
      m_keys += '\0';
    }
    if (m_keys == m_scratch.last_keys && m_scratch.last_order.size() == members.size()) {
      m_sorted.resize(members.size());
      for (std::size_t i = 0; i < members.size(); ++i) m_sorted[i] = members[m_scratch.last_order[i]];
      members.swap(m_sorted);
      return;
    }
    std::vector<std::uint32_t>& order = m_scratch.last_order;
    order.resize(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return by_key(members[a], members[b]); });
    m_scratch.last_keys = m_keys;
    m_sorted.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) m_sorted[i] = members[order[i]];
    members.swap(m_sorted);
  }

  bool array(std::string& out, int depth) {
    m_reader.advance();
    if (!m_reader.enter()) return false;
    bool first = true;
    bool empty = true;
    while (m_reader.next_element(first)) {
      out += empty ? "[" : ",";
      empty = false;
      new_line(out, depth + 1);
      if (!value(out, depth + 1, nullptr)) return false;
    }
    if (m_reader.failed()) return false;
    m_reader.leave();
    if (empty) {
      out += "[]";
    } else {
      new_line(out, depth);
      out += ']';
    }
    return true;
  }

  bool number(std::string& out, int c) {
    if (c != '-' && !(c >= '0' && c <= '9')) return m_reader.fail_not_a_value();
    Number n;
    if (!m_reader.scan_number(n)) return false;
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

  static std::string_view key_of(const std::string& buffer, const Member& m) {
    return std::string_view(buffer).substr(m.key_at, m.key_size);
  }

  Reader& m_reader;
  Scratch& m_scratch;
  std::string m_text;
  std::string m_keys;
  std::vector<Member> m_sorted;
};

}  // namespace

bool Codec<core::portability::RecordText>::read(Reader& reader, core::portability::RecordText& out) {
  // One reading thread at a time keeps its room from page to page.
  thread_local Scratch scratch;
  out.text.clear();
  out.id.clear();
  Transcriber transcriber(reader, scratch);
  if (!transcriber.value(out.text, 0, &out.id)) return false;
  out.text.shrink_to_fit();
  return true;
}

}  // namespace korvella::json
