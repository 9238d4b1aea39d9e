#pragma once

#include "records/content_documents.hpp"

namespace korvella::core::view {

// The opened content documents the views show.
using records::AttachmentContent;
using records::CalendarBlockContent;
using records::CommentContent;
using records::HabitCategoryContent;
using records::HabitContent;
using records::NamedContent;
using records::TaskContent;

}  // namespace korvella::core::view
