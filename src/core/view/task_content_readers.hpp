#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/view/sealed_content.hpp"
#include "core/view/view_keys.hpp"
#include "records/content_documents.hpp"
#include "records/task.hpp"

namespace korvella::core::view {

// A task row's content: under its own "task" binding first, then, for a
// recurring row whose first try did not open, under its series binding. The
// second try wins only when it opens.
SealedContentState<records::TaskContent> read_task_content_with_bindings(
    const ViewKeys& keys, std::optional<records::ResourceKind> kind,
    const std::optional<std::string>& resource_id, ByteView key, const SealedText& sealed,
    std::string_view task_id, const std::optional<std::string>& series_id);

// A task's content for its view: as above, and for an occurrence without
// content of its own, the series' default content at the task's series epoch.
SealedContentState<records::TaskContent> read_task_content_for_view(const records::Task& task, ByteView key,
                                                                    const ViewKeys& keys);

// The content of a task row opened with one key under each binding it may have
// been sealed with ("task", then "series"); nothing when none opens.
std::optional<records::TaskContent> open_task_content(ByteView key, const SealedText& sealed,
                                                      std::string_view task_id,
                                                      const std::optional<std::string>& series_id);

}  // namespace korvella::core::view
