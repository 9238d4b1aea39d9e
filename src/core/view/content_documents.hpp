#pragma once

#include "crypto/content_documents.hpp"
#include "crypto/content_readers.hpp"

namespace korvella::core::view {

// The opened content documents the views show: the sealing layer's own, read
// back with its readers.
using crypto::AttachmentContent;
using crypto::CalendarBlockContent;
using crypto::CommentContent;
using crypto::HabitCategoryContent;
using crypto::HabitContent;
using crypto::NamedContent;
using crypto::TaskContent;

}  // namespace korvella::core::view
