#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"

namespace korvella::core::view {

// Builds an object from members added in ascending key order: each goes in at
// the end of the map, with no search and no temporary pair, which is what
// building a view per task of a long listing costs most. Members added out of
// order still land in their place, only slower.
class ObjectBuilder {
 public:
  ObjectBuilder() : m_value(nlohmann::json::value_t::object) {}
  ObjectBuilder& add(std::string_view key, nlohmann::json value) {
    auto& members = m_value.get_ref<nlohmann::json::object_t&>();
    members.emplace_hint(members.end(), key, std::move(value));
    return *this;
  }
  nlohmann::json take() { return std::move(m_value); }

 private:
  nlohmann::json m_value;
};

// Small conversions of record values into view members; an absent value is null.

inline nlohmann::json text_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

inline nlohmann::json text_or_null(const std::optional<SecretString>& value) {
  return value ? nlohmann::json(std::string(value->view())) : nlohmann::json(nullptr);
}

inline nlohmann::json secret_text(const SecretString& value) { return std::string(value.view()); }

template <class T>
nlohmann::json value_or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The length of the list that came with a record, or the record's own
// counter when the service sent the counter without the list.
template <class List, class Count>
std::uint64_t count_or(const List& list, Count fallback) {
  return list.empty() ? static_cast<std::uint64_t>(fallback) : list.size();
}

// A title opened from a content document, or null when it did not open.
template <class Content>
nlohmann::json title_or_null(const std::optional<Content>& content) {
  return content ? secret_text(content->title) : nlohmann::json(nullptr);
}

// One row per record, in the records' order.
template <class Record, class Row>
nlohmann::json rows_of(std::span<const Record> records, Row row) {
  auto rows = nlohmann::json::array();
  for (const auto& record : records) rows.push_back(row(record));
  return rows;
}

template <class Record>
nlohmann::json dated_id_row(const Record& record) {
  return {{"createdAt", record.created_at}, {"id", record.id}};
}

// Gives every text an entry with an empty list, emptying one that was there.
template <class T>
void seed_map_with_keys(std::span<const std::string> texts, std::map<std::string, std::vector<T>>& map) {
  for (const auto& text : texts) map.insert_or_assign(text, std::vector<T>{});
}

}  // namespace korvella::core::view
