/*
 * Fixes the words that tell one kind of sealed record from another in its binding text. The words
 * are distinct and contain no colon, so "habit:7" and "habitcategory:7" stay different although
 * one word begins the other. Changing a word gives a different text from the one existing records
 * were sealed with.
 */
#pragma once

#include <string_view>

namespace korvella::crypto::kind {

// The kind words of the binding text "{kind}:{id}" of each sealed record.
inline constexpr std::string_view task = "task";
inline constexpr std::string_view series = "series";
inline constexpr std::string_view project = "project";
inline constexpr std::string_view section = "section";
inline constexpr std::string_view label = "label";
inline constexpr std::string_view comment = "comment";
inline constexpr std::string_view attachment = "attachment";
// Separate from attachment, so the two binding texts differ even under one id.
inline constexpr std::string_view attachment_bytes = "attachmentbytes";
inline constexpr std::string_view habit = "habit";
inline constexpr std::string_view habit_category = "habitcategory";
inline constexpr std::string_view habit_checklist_item = "habitchecklistitem";
inline constexpr std::string_view habit_check_in = "habitcheckin";
inline constexpr std::string_view calendar = "calendar";
inline constexpr std::string_view calendar_block = "calendarblock";
inline constexpr std::string_view agent = "agent";
inline constexpr std::string_view workflow_state = "workflowstate";
inline constexpr std::string_view task_relation = "taskrelation";
inline constexpr std::string_view project_task_key_prefix = "projecttaskkeyprefix";
inline constexpr std::string_view org = "org";

}  // namespace korvella::crypto::kind
