#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvella::api {

// One page of a paged read: the records and the paging headers as sent.
template <class T>
struct PageResponse {
  std::vector<T> items;
  std::optional<std::string> next_cursor;          // "x-next-cursor"
  std::optional<std::string> pagination_contract;  // "x-korvella-pagination-contract"
};

}  // namespace korvella::api
