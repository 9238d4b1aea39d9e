/*
 * Renders the members of one JSON object to text as they are added and later plays that text back
 * in pieces to a callback. Members sit in a sorted map, so the order of adding does not affect the
 * output, and adding a key again replaces its member. The first rendering failure is kept in the
 * document; write does not look at it, so a caller checks rendering_failure before writing.
 */
#include "core/portability/document_text.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_text_writer.hpp"

namespace korvella::core::portability {
namespace {

// The document's members sit at depth 1 and its arrays' elements at depth 2.
constexpr int k_member_depth = 1;
constexpr std::string_view k_element_line_break = "\n    ";

// An element written at depth 0, as at depth 2: each line break of its layout
// gains the indent of two levels. A text holds no raw line break (JSON
// escapes it), so every one is the layout's.
bool write_indented(std::string_view element, const std::function<bool(std::string_view)>& write) {
  for (;;) {
    const std::size_t line_break = element.find('\n');
    if (line_break == std::string_view::npos) return write(element);
    // An element of three lines goes out as five pieces: the lines unchanged, and between them two
    // breaks that each carry four spaces.
    if (!write(element.substr(0, line_break)) || !write(k_element_line_break)) return false;
    element.remove_prefix(line_break + 1);
  }
}

}  // namespace

void DocumentText::add_value(std::string key, const nlohmann::json& value) {
  Member member;
  try {
    view::append_json_pretty(member.value, value, k_member_depth, view::BrokenText::refuse);
  } catch (const nlohmann::json::exception& error) {
    fail_rendering(error.what());
    // Replaces whatever was appended before the throw, so the member does not keep half a value.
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
    // The separator leads each member instead of following it, so no comma is left after the last
    // one.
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
    bool first_element = true;
    for (const std::string& element : member.elements) {
      if (!first_element && !write(",\n    ")) return false;
      first_element = false;
      if (!write_indented(element, write)) return false;
    }
    if (!write("\n  ]")) return false;
  }
  return write("\n}");
}

std::string element_json(DocumentText& document, const nlohmann::json& value) {
  std::string text;
  try {
    view::append_json_pretty(text, value, 0, view::BrokenText::refuse);
  } catch (const nlohmann::json::exception& error) {
    document.fail_rendering(error.what());
    text = "null";
  }
  return text;
}

}  // namespace korvella::core::portability
