/*
 * Builds the page paths, checks the paging and decodes the pages for the listing loop in the
 * header. For each page that loop checks the contract first, then asks for the next cursor, and a
 * returned empty optional ends it.
 */
#include "endpoints/task_listing.hpp"

#include <fmt/format.h>

#include "api/error_mapping.hpp"
#include "api/url_encoding.hpp"
#include "json/record.hpp"

namespace korvella::endpoints {

std::string task_page_path(const std::optional<std::string>& cursor) {
  std::string path = fmt::format("/api/tasks/?include=all&limit={}&paginationOrder=id", k_task_page_size);
  if (cursor) path += "&cursor=" + api::percent_encode_component(*cursor);
  return path;
}

Result<void> TaskPaging::check_contract(const std::optional<std::string>& contract) const {
  // An absent contract compares unequal as well, so a missing value is refused like a wrong one.
  if (contract != k_task_pagination_contract)
    return std::unexpected(CliError::refused(
        "the API did not confirm immutable task pagination; deploy the compatible API before this CLI"));
  return {};
}

Result<std::optional<std::string>> TaskPaging::next(const std::optional<std::string>& next_cursor,
                                                    std::size_t tasks_received) {
  if (!next_cursor) {
    // With a page size of 200, 199 tasks or none without a cursor end the listing, but exactly 200
    // must bring a cursor, even if the page after it is empty.
    if (tasks_received == k_task_page_size)
      return std::unexpected(CliError::http("API returned a full task page without a continuation cursor"));
    return std::optional<std::string>();
  }
  // insert reports false for a cursor already held, which stops a listing that would otherwise
  // circle forever.
  if (!m_seen_cursors.insert(*next_cursor).second)
    return std::unexpected(CliError::http("API returned the same task pagination cursor twice"));
  return next_cursor;
}

const api::ListDecoder<records::Task>& task_page_decoder() {
  // A page's list has room for a full page from the start: a task record is
  // large, and growing the list moved each of them several times.
  static const api::ListDecoder<records::Task> decode_page =
      [](std::string_view text) -> Result<std::vector<records::Task>> {
    std::vector<records::Task> tasks;
    tasks.reserve(k_task_page_size);
    if (auto read = json::read_json_document_into(text, tasks); !read)
      return std::unexpected(api::json_error_from_codec(read.error().text()));
    return tasks;
  };
  return decode_page;
}

}  // namespace korvella::endpoints
