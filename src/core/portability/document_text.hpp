#pragma once

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A JSON object held as the text it is written as, member by member, rather
// than as a tree: an export of tens of thousands of records is a few bytes
// per byte written instead of a map node per member, and nothing of it is
// written before all of it has been read.
namespace korvella::core::portability {

class DocumentText {
 public:
  // The member's value as pretty JSON at depth 1 (`value` is rendered now).
  void add_value(std::string key, const nlohmann::json& value);
  // An array member whose elements come as their own pretty JSON at depth 0
  // (element_json below), indented to their depth as they are written.
  void add_array(std::string key, std::vector<std::string> elements);
  // A value that could not be rendered (a text that is not UTF-8): the
  // document is then never written, and this is the reason.
  void fail_rendering(std::string reason);
  const std::optional<std::string>& rendering_failure() const { return m_failure; }

  // Hands the document over in pieces, keys in byte order, with the bytes
  // nlohmann's dump(2) gives for the same object as a tree (no line break at
  // the end); stops at the first piece `write` refuses and answers false.
  bool write(const std::function<bool(std::string_view)>& write) const;

 private:
  struct Member {
    std::string value;                  // a rendered value, or
    std::vector<std::string> elements;  // the elements of an array
    bool array = false;
  };
  std::map<std::string, Member> m_members;
  std::optional<std::string> m_failure;
};

// An element of an array member: the value as pretty JSON at depth 0, or the
// rendering failure noted in `document` (and null in its place).
std::string element_json(DocumentText& document, const nlohmann::json& value);

}  // namespace korvella::core::portability
