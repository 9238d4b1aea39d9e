#pragma once

#include <string>

#include "json/record.hpp"

namespace korvella::testing {

// The smallest JSON text that a value of this type reads from: records with
// their required fields only, lists with one element, the first variant of an
// enum. Derived from the declarations, so it stays right as records change.
std::string sample_json(const json::TypeInfo& type);

template <class T>
std::string sample_json_of() {
  return sample_json(json::Codec<T>::type_info);
}

}  // namespace korvella::testing
