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

}  // namespace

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
