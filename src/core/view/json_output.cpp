#include "core/view/json_output.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

#include "core/view/output_streams.hpp"

namespace korvella::core::view {
namespace {

constexpr char k_indent_char = ' ';
constexpr int k_indent = 2;

std::string render(const nlohmann::json& value, int indent, std::string_view fallback) {
  try {
    return value.dump(indent, k_indent_char, false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::string(fallback);
  }
}

// An array member sits one indent deeper than the array: every line break of
// its own rendering is followed by that indent. Texts inside never hold a raw
// line break (JSON escapes it), so only the layout's breaks are shifted.
void write_indented_member(std::ostream& stream, const std::string& rendered) {
  stream.write("  ", k_indent);
  std::size_t start = 0;
  for (std::size_t at = rendered.find('\n'); at != std::string::npos; at = rendered.find('\n', start)) {
    stream.write(rendered.data() + start, static_cast<std::streamsize>(at + 1 - start));
    stream.write("  ", k_indent);
    start = at + 1;
  }
  stream.write(rendered.data() + start, static_cast<std::streamsize>(rendered.size() - start));
}

}  // namespace

void write_json_array_pretty(std::ostream& stream, std::span<const nlohmann::json> items) {
  if (items.empty()) {
    stream << "[]\n";
  } else {
    stream << "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
      write_indented_member(stream, render_json_pretty(items[i], "null"));
      stream << (i + 1 < items.size() ? ",\n" : "\n");
    }
    stream << "]\n";
  }
  stream.clear();
}

std::string render_json_pretty(const nlohmann::json& value, std::string_view fallback) {
  return render(value, k_indent, fallback);
}

std::string render_json_compact(const nlohmann::json& value) { return render(value, -1, "null"); }

void print_json_pretty(const nlohmann::json& value) {
  std::lock_guard lock(stdout_lock());
  write_line(std::cout, render_json_pretty(value, "{}"));
  flush_stream(std::cout);
}

}  // namespace korvella::core::view
