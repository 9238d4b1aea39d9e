/*
 * Sorts each input line into a request, a notification, a client's answer or an unreadable line,
 * and builds the lines sent back. read_message() parses the text, checks the version, then decides
 * by which of "method" and "id" are present; params_fit() has the last word on known methods.
 * Whatever fails a check goes through unreadable(), which settles whether the client hears of it
 * and under which id. Nothing here keeps state between lines.
 */
#include "mcp/rpc_message.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "core/view/json_text_writer.hpp"
#include "json/codec.hpp"
#include "json/reader.hpp"

namespace korvella::mcp {
namespace {

// A name listed here has its params checked by params_fit(), and a line with that method but no id
// is not dropped silently when it is unreadable.
constexpr std::array<std::string_view, 15> k_standard_requests = {
    "ping",
    "initialize",
    "tools/call",
    "tools/list",
    "roots/list",
    "prompts/get",
    "prompts/list",
    "resources/list",
    "resources/read",
    "logging/setLevel",
    "resources/subscribe",
    "completion/complete",
    "resources/unsubscribe",
    "sampling/createMessage",
    "resources/templates/list",
};

constexpr std::array<std::string_view, 9> k_standard_notifications = {
    "notifications/message",
    "notifications/progress",
    "notifications/cancelled",
    "notifications/initialized",
    "notifications/resources/updated",
    "notifications/tools/list_changed",
    "notifications/roots/list_changed",
    "notifications/prompts/list_changed",
    "notifications/resources/list_changed",
};

bool listed(std::span<const std::string_view> list, std::string_view method) {
  return std::find(list.begin(), list.end(), method) != list.end();
}

// The whole line as one JSON value. The shared reader refuses invalid UTF-8
// and nesting deeper than its allowance, so no later step can recurse without
// bound over what a client sent.
std::optional<nlohmann::json> parse_json(std::string_view line) {
  json::Reader reader(line);
  nlohmann::json value;
  if (!json::Codec<nlohmann::json>::read(reader, value) || !reader.finish_document()) return std::nullopt;
  return value;
}

// Integers and strings pass; 1.5, true and null do not, so a request with "id": null is unreadable
// rather than a notification.
bool is_id(const nlohmann::json& id) { return id.is_string() || id.is_number_integer(); }

// The pointer leads into the object itself and holds only while that object lives unchanged. A
// member that is present but null gives a pointer, not nullptr.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Absent and null stand for "none" in every optional member below.
bool absent(const nlohmann::json* value) { return value == nullptr || value->is_null(); }

bool string_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value != nullptr && value->is_string();
}

bool object_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value != nullptr && value->is_object();
}

// For "arguments", a missing member, null and {} all pass, while [] or a string fails.
bool optional_object(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return absent(value) || value->is_object();
}

// The params a known method takes. Unknown methods take anything: the server
// answers them without reading their params.
bool params_fit(std::string_view method, const nlohmann::json& params, bool is_request) {
  // Known depends on the kind of message: "ping" sent without an id is an unknown notification, so
  // its params are not checked.
  const bool known = is_request ? is_standard_request_method(method) : is_standard_notification(method);
  if (!known) return true;
  if (method == "initialize") {
    // The order matters: the const operator[] needs the key to exist, so "clientInfo" is proved to
    // be an object before its members are looked up.
    return params.is_object() && string_member(params, "protocolVersion") &&
           object_member(params, "capabilities") && object_member(params, "clientInfo") &&
           string_member(params["clientInfo"], "name") && string_member(params["clientInfo"], "version");
  }
  if (method == "tools/call") {
    return params.is_object() && string_member(params, "name") && optional_object(params, "arguments") &&
           optional_object(params, "task");
  }
  if (method == "notifications/cancelled") {
    const nlohmann::json* id = params.is_object() ? member(params, "requestId") : nullptr;
    return id != nullptr && is_id(*id);
  }
  // The remaining known methods take an object or nothing, so "tools/list" with params [1] is
  // refused.
  return params.is_null() || params.is_object();
}

// Which lines that are no message go unanswered: those that look like a
// notification nobody defined. Answering them would put an error with a null
// id in front of a client that never asked anything.
bool dropped_silently(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  const nlohmann::json* method = member(value, "method");
  if (method == nullptr || !method->is_string()) return false;
  const std::string& name = method->get_ref<const std::string&>();
  const bool has_id = member(value, "id") != nullptr;
  // Without an id, "foo" is dropped, while "ping" with a wrong version is still answered.
  if (!has_id && !is_standard_request_method(name) && !is_standard_notification(name)) return true;
  // An id does not save an undefined notification name: "notifications/foo" with "id": null is
  // dropped too.
  return name.starts_with("notifications/") && !is_standard_notification(name);
}

Unreadable unreadable(const nlohmann::json& value) {
  Unreadable result;
  result.answered = !dropped_silently(value);
  if (value.is_object()) {
    const nlohmann::json* id = member(value, "id");
    // The id is copied, as the parsed value is gone once read_message() returns.
    if (id != nullptr && is_id(*id)) result.id = *id;
  }
  return result;
}

}  // namespace

bool is_standard_request_method(std::string_view method) { return listed(k_standard_requests, method); }

bool is_standard_notification(std::string_view method) { return listed(k_standard_notifications, method); }

Message read_message(std::string_view line) {
  std::optional<nlohmann::json> parsed = parse_json(line);
  // Text that is not JSON has no id to read, so the defaults stand: answered, under null.
  if (!parsed) return Unreadable{};
  const nlohmann::json& value = *parsed;
  // An array of messages ends here as one unreadable line, answered once under null; its elements
  // are not looked at.
  if (!value.is_object()) return unreadable(value);
  const nlohmann::json* version = member(value, "jsonrpc");
  if (version == nullptr || *version != "2.0") return unreadable(value);

  const nlohmann::json* id = member(value, "id");
  const nlohmann::json* method = member(value, "method");
  if (method != nullptr) {
    if (!method->is_string()) return unreadable(value);
    const nlohmann::json* given = member(value, "params");
    // A copy, so that the value is still whole if unreadable() has to search it for the id.
    nlohmann::json params = given == nullptr ? nlohmann::json() : *given;
    const std::string& name = method->get_ref<const std::string&>();
    // The missing id alone makes a notification, even for "tools/call", which then gets no answer.
    if (id == nullptr) {
      if (!params_fit(name, params, false)) return unreadable(value);
      return Notification{name, std::move(params)};
    }
    // A "tools/call" with id 7 and no tool name becomes unreadable with id 7, so the error still
    // reaches the right call.
    if (!is_id(*id) || !params_fit(name, params, true)) return unreadable(value);
    return Request{*id, name, std::move(params)};
  }
  const nlohmann::json* result = member(value, "result");
  const nlohmann::json* error = member(value, "error");
  // A null "result" still counts as an answer, and "error" wins when both are present.
  if (id != nullptr && is_id(*id) && (result != nullptr || error != nullptr))
    return ClientAnswer{*id, error != nullptr, error != nullptr ? *error : *result};
  return unreadable(value);
}

nlohmann::json result_message(const nlohmann::json& id, nlohmann::json result) {
  return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

nlohmann::json error_message(const nlohmann::json& id, int code, std::string_view message) {
  return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

std::string message_line(const nlohmann::json& message) {
  std::string line;
  core::view::append_json_compact(line, message);
  // The line feed is part of the returned text, so callers pass it to the writer as it is.
  line.push_back('\n');
  return line;
}

}  // namespace korvella::mcp
