/*
 * Tells failed requests from real answers and rewords only the former into a refusal that says how
 * far the command got. Each wrapper asks is_failed_read first, so other errors keep their own kind
 * and text.
 */
#include "core/sharing/failed_reads.hpp"

#include <fmt/format.h>

namespace korvella::core::sharing {

bool is_failed_read(const CliError& error) {
  using Kind = CliError::Kind;
  // A 404 is the service's answer that the thing is not there (a mistyped id,
  // another account's task): it is reported as the service gave it.
  if (error.is_api_status(404)) return false;
  return error.kind() == Kind::Http || error.kind() == Kind::Api || error.kind() == Kind::Json;
}

CliError stopped_before_writing(std::string_view what, CliError cause) {
  if (!is_failed_read(cause)) return cause;
  return CliError::refused(fmt::format(
      "{} stopped at a failed read before writing anything ({}); running the same command again is safe", what,
      cause.display()));
}

CliError stopped_before_writing(const StopBeforeWriting& stop, CliError cause) {
  // Passing stop.what, a std::string, selects the string_view overload, since StopBeforeWriting is
  // not built implicitly from a string; passing stop itself would call this function again without
  // end.
  if (!stop.sent_first || !is_failed_read(cause)) return stopped_before_writing(stop.what, std::move(cause));
  return CliError::refused(
      fmt::format("{} stopped at a failed request after {} ({}); nothing else was written, and running the "
                  "same command again is safe",
                  stop.what, *stop.sent_first, cause.display()));
}

CliError stopped_after_writing(std::string_view what, std::string_view written, CliError cause) {
  if (!is_failed_read(cause)) return cause;
  return CliError::refused(
      fmt::format("{} stopped at a failed read after {} ({}); running the same command again finishes it", what,
                  written, cause.display()));
}

}  // namespace korvella::core::sharing
