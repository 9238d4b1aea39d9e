#include "core/portability/document_text.hpp"

#include <cstring>
#include <nlohmann/json.hpp>

#include "core/view/json_text_writer.hpp"

namespace korvella::core::portability {
namespace {

// The document's members sit at depth 1 and its arrays' elements at depth 2.
constexpr int k_member_depth = 1;
constexpr int k_element_depth = 2;

}  // namespace

void DocumentText::add_value(std::string key, const nlohmann::json& value) {
  Member member;
  try {
    view::append_json_pretty(member.value, value, k_member_depth, view::BrokenText::refuse);
  } catch (const nlohmann::json::exception& error) {
    fail_rendering(error.what());
    member.value = "null";
  }
  m_members.insert_or_assign(std::move(key), std::move(member));
}

void DocumentText::add_array(std::string key, std::vector<std::string> elements) {
  Member member;
  member.elements = std::move(elements);
  member.array = true;
  m_members.insert_or_assign(std::move(key), std::move(member));
}

void DocumentText::fail_rendering(std::string reason) {
  if (!m_failure) m_failure = std::move(reason);
}

bool DocumentText::write(const std::function<bool(std::string_view)>& write) const {
  if (m_members.empty()) return write("{}");
  bool first = true;
  for (const auto& [key, member] : m_members) {
    std::string head = first ? "{\n  " : ",\n  ";
    first = false;
    view::append_json_pretty(head, nlohmann::json(key), k_member_depth);
    head += ": ";
    if (!member.array) {
      if (!write(head) || !write(member.value)) return false;
      continue;
    }
    if (member.elements.empty()) {
      if (!write(head) || !write("[]")) return false;
      continue;
    }
    head += "[\n    ";
    if (!write(head)) return false;
    std::string laid_out;
    bool first_element = true;
    for (const std::string& element : member.elements) {
      if (!first_element && !write(",\n    ")) return false;
      first_element = false;
      laid_out.clear();
      append_laid_out(laid_out, element, k_element_depth);
      if (!write(laid_out)) return false;
    }
    if (!write("\n  ]")) return false;
  }
  return write("\n}");
}

void append_laid_out(std::string& out, std::string_view compact, int depth) {
  const auto new_line = [&](int at) {
    out += '\n';
    out.append(static_cast<std::size_t>(at * 2), ' ');
  };
  const char* at = compact.data();
  const char* const end = at + compact.size();
  while (at < end) {
    const char c = *at;
    switch (c) {
      case '"': {
        // The whole text, to its closing quote, escapes skipped over.
        const char* close = at + 1;
        for (;;) {
          close = static_cast<const char*>(std::memchr(close, '"', static_cast<std::size_t>(end - close)));
          if (close == nullptr) {
            close = end;
            break;
          }
          std::size_t backslashes = 0;
          while (close - 1 - static_cast<std::ptrdiff_t>(backslashes) > at &&
                 close[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\')
            ++backslashes;
          if (backslashes % 2 == 0) {
            ++close;
            break;
          }
          ++close;
        }
        out.append(at, static_cast<std::size_t>(close - at));
        at = close;
        continue;
      }
      case '{':
      case '[':
        if (at + 1 < end && (at[1] == '}' || at[1] == ']')) {
          out.append(at, 2);
          at += 2;
          continue;
        }
        out += c;
        new_line(++depth);
        break;
      case '}':
      case ']':
        new_line(--depth);
        out += c;
        break;
      case ',':
        out += ',';
        new_line(depth);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
        break;
    }
    ++at;
  }
}

std::string element_json(DocumentText& document, const nlohmann::json& value) {
  std::string text;
  try {
    view::append_json_compact(text, value, view::BrokenText::refuse);
  } catch (const nlohmann::json::exception& error) {
    document.fail_rendering(error.what());
    text = "null";
  }
  return text;
}

}  // namespace korvella::core::portability
