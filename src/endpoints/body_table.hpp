#pragma once

#include <concepts>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Request bodies are declared once, as a table of fields in the order their
// keys are written, each field with its rule for an absent value:
//
//   struct MoveTaskRequest {
//     std::string project_id;
//     std::optional<std::string> project_section_id;
//   };
//   const BodyTable& body_table(BodyTag<MoveTaskRequest>);  // header
//
//   const BodyTable& body_table(BodyTag<MoveTaskRequest>) {  // .cpp, with body_fields.hpp
//     static constexpr BodyField fields[] = {
//         body::always<&MoveTaskRequest::project_id>("projectId"),
//         body::omitted_when_absent<&MoveTaskRequest::project_section_id>("projectSectionId"),
//     };
//     static constexpr BodyTable table{"MoveTaskRequest", fields};
//     return table;
//   }
//
// The one writer derived from a table gives compact JSON, keys in table order,
// nested records and list items written by their own tables in place.

namespace korvella::endpoints {

// Names a body type for argument-dependent lookup of its `body_table`.
template <class T>
struct BodyTag {};

struct BodyField {
  std::string_view key;
  // Adds the field to `object` under `key`, or nothing when its rule leaves it out.
  void (*write)(nlohmann::ordered_json& object, std::string_view key, const void* record);
};

struct BodyTable {
  std::string_view name;
  std::span<const BodyField> fields;
};

template <class T>
concept BodyRecord = requires(BodyTag<T> tag) {
  { body_table(tag) } -> std::same_as<const BodyTable&>;
};

// A request body written once and sent as it is by every attempt of a call.
class WrittenBody {
 public:
  WrittenBody(const BodyTable& table, const void* record);
  // A body given as JSON text (a record another layer writes); none when the
  // text is not one JSON object.
  static std::optional<WrittenBody> from_json_text(std::string_view json_text);
  static WrittenBody empty_object();
  WrittenBody(WrittenBody&&) noexcept;
  WrittenBody& operator=(WrittenBody&&) noexcept;
  ~WrittenBody();

  const nlohmann::ordered_json& json() const { return *m_json; }
  // The compact JSON text, as it goes on the wire.
  std::string text() const;

 private:
  explicit WrittenBody(std::unique_ptr<nlohmann::ordered_json> json);
  std::unique_ptr<nlohmann::ordered_json> m_json;
};

template <BodyRecord B>
WrittenBody write_body(const B& record) {
  return WrittenBody(body_table(BodyTag<B>{}), &record);
}

// The writer of one body record, by the name its callers know it under
// (`json_body_create_task_request` and the like): the record's JSON text.
template <BodyRecord B>
struct BodyWriter {
  std::string operator()(const B& record) const { return write_body(record).text(); }
};

}  // namespace korvella::endpoints
