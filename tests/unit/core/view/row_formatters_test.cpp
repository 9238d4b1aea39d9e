/*
 * Checks the one-line text layouts made from view JSON for tasks, projects, personal items,
 * organizations, calendars, sharing and search matches. Most tests are tables of an item and its
 * exact expected line, run through one helper, so spacing and field order are part of what is
 * checked. The field_text test comes first because its rules for empty, unreadable and mistyped
 * fields explain the placeholders seen in the later tables. The search test shows how an item's
 * kind leads to one of the layouts checked before it.
 */
#include "core/view/row_formatters.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/view/item_fields.hpp"

namespace korvella::core::view {
namespace {

using nlohmann::json;

// The formatter is a plain function pointer, so one table can mix several formatters as long as
// they take a json item and return a string.
struct LineCase {
  const char* name;
  std::string (*line)(const json&);
  json item;
  std::string expected;
};

// Uses EXPECT_EQ, so a failing row doesn't stop the rest, and the row's name tells which one
// failed.
void expect_lines(std::initializer_list<LineCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(c.line(c.item), c.expected) << c.name;
}

TEST(FieldText, TextThenNewerClientThenUndecryptable) {
  // A string value is returned as it is, even when empty, so an empty title is not taken for an
  // unreadable one.
  EXPECT_EQ(field_text(json{{"title", ""}}, "title"), "");
  // Readable text wins over a marker that names the same field; the marker only counts once there
  // is no string to show.
  EXPECT_EQ(field_text(json{{"title", "T"}, {"__undecryptable", {"title"}}}, "title"), "T");
  EXPECT_EQ(field_text(json{{"title", nullptr}, {"__undecryptable", {"title"}}}, "title"), "<undecryptable>");
  // With both markers on one field, the newer-client text is chosen.
  EXPECT_EQ(field_text(json{{"__needs_newer_client", {"title"}}, {"__undecryptable", {"title"}}}, "title"),
            "<needs newer client>");
  // A value that isn't a string and has no marker gives empty text instead of its number.
  EXPECT_EQ(field_text(json{{"title", 5}}, "title"), "");
  // A marker applies only to the fields it lists: "name" is marked here, so asking for "title"
  // gives nothing.
  EXPECT_EQ(field_text(json{{"__undecryptable", {"name"}}}, "title"), "");
}

TEST(TaskLine, Layouts) {
  // Priority comes first in the brackets and shows "?" when missing; due, key and project follow
  // in that order, each only if present, and a null dueAt counts as missing. An empty title or id
  // keeps the spaces around it, which is why the bare line has three spaces after the checkbox and
  // two at its end.
  expect_lines({
      {"bare", task_line, json::object(), "[ ]   (priority=?)  "},
      {"undecryptable title", task_line,
       json{{"id", "t1"},
            {"isCompleted", false},
            {"priority", "P2"},
            {"title", nullptr},
            {"__undecryptable", {"title"}}},
       "[ ] <undecryptable>  (priority=P2)  t1"},
      {"newer client wins", task_line,
       json{{"id", "t1"},
            {"priority", "P2"},
            {"__undecryptable", {"title"}},
            {"__needs_newer_client", {"title"}}},
       "[ ] <needs newer client>  (priority=P2)  t1"},
      {"full", task_line,
       json{{"id", "t2"},
            {"isCompleted", true},
            {"priority", "P1"},
            {"title", "Ship it"},
            {"dueAt", "2024-05-01T10:00:00Z"},
            {"taskKey", "OPS-7"},
            {"project", "Ops"}},
       "[x] Ship it  (priority=P1, due=2024-05-01T10:00:00Z, key=OPS-7, project=Ops)  t2"},
      {"missing priority stays first", task_line,
       json{{"id", "t3"}, {"title", "x"}, {"project", "Home"}, {"dueAt", nullptr}},
       "[ ] x  (priority=?, project=Home)  t3"},
  });
}

TEST(ProjectAndSectionLines, Layouts) {
  // The count is the length of the sections array, so two empty objects give 2 and the string "x"
  // gives 0. The key part appears only with a taskKeyPrefix and is followed by "-#". Sections put
  // the id first, unlike projects.
  expect_lines({
      {"project with key", project_line,
       json{{"id", "p1"},
            {"name", "Ops"},
            {"sections", json::array({json::object(), json::object()})},
            {"taskKeyPrefix", "OPS"}},
       "Ops  (2 section(s), key=OPS-#)  p1"},
      {"project unreadable", project_line,
       json{{"id", "p2"}, {"name", nullptr}, {"sections", "x"}, {"__undecryptable", {"name"}}},
       "<undecryptable>  (0 section(s))  p2"},
      {"section", section_line, json{{"id", "s1"}, {"name", "Backlog"}}, "s1  Backlog"},
      {"section unnamed", section_line, json{{"id", "s1"}, {"name", nullptr}}, "s1  "},
  });
}

TEST(PersonalLines, Layouts) {
  // Counts must be whole and not negative: -2 and 2.5 both print as 0. A missing cadence prints
  // "?" and a missing streak prints 0d, whereas a missing colour leaves empty brackets. An agent
  // is active when revokedAt is null and revoked when it holds a date.
  expect_lines({
      {"label", label_line, json{{"id", "l1"}, {"name", "urgent"}, {"taskCount", 3}},
       "urgent  (used by 3 task(s))  l1"},
      {"label negative count", label_line, json{{"id", "l1"}, {"name", "a"}, {"taskCount", -2}},
       "a  (used by 0 task(s))  l1"},
      {"label fractional count", label_line, json{{"id", "l1"}, {"name", "a"}, {"taskCount", 2.5}},
       "a  (used by 0 task(s))  l1"},
      {"category", category_line, json{{"id", "c1"}, {"name", "Health"}, {"colorToken", "green"}},
       "Health  [green]  c1"},
      {"category bare", category_line, json::object(), "  []  "},
      {"habit", habit_line,
       json{{"id", "h1"}, {"name", "Run"}, {"cadence", "daily"}, {"currentStreakDays", 4}},
       "Run  (cadence=daily, streak=4d)  h1"},
      {"habit fallbacks", habit_line, json{{"id", "h1"}, {"__needs_newer_client", {"name"}}},
       "<needs newer client>  (cadence=?, streak=0d)  h1"},
      {"agent active", agent_line, json{{"id", "a1"}, {"name", "Bot"}, {"revokedAt", nullptr}},
       "Bot  [active]  a1"},
      {"agent revoked", agent_line,
       json{{"id", "a1"}, {"name", "Bot"}, {"revokedAt", "2024-01-01T00:00:00Z"}}, "Bot  [revoked]  a1"},
      {"dated id", dated_id_line, json{{"id", "tok"}, {"createdAt", "2024-01-02"}}, "tok  (2024-01-02)"},
      {"dated id bare", dated_id_line, json::object(), "  ()"},
  });
}

TEST(OrganizationLines, LayoutsAndFallbacks) {
  // These lines have their own fallbacks. An organization name that is null or absent prints
  // "<encrypted>" without needing a marker, and other missing or mistyped values, such as the role
  // 3, print a dash. An item that is an array instead of an object takes the same fallbacks. Only
  // the boolean true counts as claimed, so "yes" still prints as pending.
  expect_lines({
      {"owned organization", organization_line, json{{"id", "o1"}, {"name", "Acme"}, {"isOwner", true}},
       "Acme  [owner]  o1"},
      {"sealed name", organization_line, json{{"id", "o1"}, {"name", nullptr}, {"isOwner", false}},
       "<encrypted>  [member]  o1"},
      {"organization bare", organization_line, json::array(), "<encrypted>  [member]  \u2014"},
      {"member", org_member_line,
       json{{"userId", "u1"}, {"displayName", "Bob"}, {"role", "Admin"}, {"status", "Active"}},
       "Bob  [Admin / Active]  u1"},
      {"member without name", org_member_line, json{{"userId", "u1"}, {"role", 3}},
       "\u2014  [\u2014 / \u2014]  u1"},
      {"claimed invite", org_invite_line,
       json{{"inviteId", "i1"}, {"role", "Member"}, {"claimed", true}, {"expiresAt", "2027-01-01T00:00:00Z"}},
       "i1  [Member / claimed, awaiting seal]  expires 2027-01-01T00:00:00Z"},
      {"invite claimed not a boolean", org_invite_line,
       json{{"inviteId", "i1"}, {"role", "Admin"}, {"claimed", "yes"}, {"expiresAt", nullptr}},
       "i1  [Admin / pending]  expires \u2014"},
  });
}

TEST(CalendarLines, Layouts) {
  // Flags follow the colour in the fixed order default, hidden, archived. Hidden needs isVisible
  // to be false: the last row has no isVisible at all and prints no flag.
  expect_lines({
      {"block", calendar_block_line,
       json{{"id", "b1"},
            {"title", "Standup"},
            {"startsAt", "2024-05-01T09:00:00Z"},
            {"endsAt", "2024-05-01T09:15:00Z"}},
       "Standup  (2024-05-01T09:00:00Z -> 2024-05-01T09:15:00Z)  b1"},
      {"calendar plain", calendar_line,
       json{{"id", "c1"},
            {"name", "Work"},
            {"colorToken", "blue"},
            {"isDefault", false},
            {"isVisible", true},
            {"isArchived", false}},
       "Work  [blue]  c1"},
      {"calendar flags", calendar_line,
       json{{"id", "c1"},
            {"name", "Old"},
            {"colorToken", "red"},
            {"isDefault", true},
            {"isVisible", false},
            {"isArchived", true}},
       "Old  [red] default hidden archived  c1"},
      {"calendar no colour", calendar_line, json{{"id", "c2"}, {"name", "X"}}, "X  []  c2"},
  });
}

TEST(SharingLines, Layouts) {
  // For a grant, the member's email is preferred to the owner's name, and a missing decryptable
  // flag prints "key:?", distinct from both ok and locked. A view cap must be a whole number that
  // fits: 1.5 and 18446744073709551615, the largest unsigned 64-bit value, both print as
  // unlimited. A public row with a null title prints its hint about the fragment key even without
  // a marker. The "(owner)" suffix comes from isOwner, apart from the role in brackets.
  expect_lines({
      {"grant email wins", grant_line,
       json{{"resourceKind", "task"},
            {"direction", "outgoing"},
            {"status", "accepted"},
            {"role", "editor"},
            {"memberEmail", "a@b.c"},
            {"ownerDisplayName", "Ann"},
            {"decryptable", true},
            {"keyEpoch", 2},
            {"resourceId", "r1"},
            {"id", "g1"}},
       "task outgoing  [accepted/editor]  a@b.c  (key:ok, epoch=2)  res=r1  g1"},
      {"grant owner name", grant_line,
       json{{"resourceKind", "project"},
            {"direction", "incoming"},
            {"status", "pending"},
            {"role", "viewer"},
            {"ownerDisplayName", "Ann"},
            {"decryptable", false},
            {"keyEpoch", 0},
            {"resourceId", "r2"},
            {"id", "g2"}},
       "project incoming  [pending/viewer]  Ann  (key:locked, epoch=0)  res=r2  g2"},
      {"grant bare", grant_line, json::object(), "? ?  [?/?]    (key:?, epoch=0)  res=  "},
      {"link unlimited", share_link_line, json{{"id", "k1"}, {"revoked", false}, {"resourceId", "r1"}},
       "k1  [active]  views=0/unlimited  expires=never  res=r1"},
      {"link capped", share_link_line,
       json{{"id", "k2"},
            {"revoked", true},
            {"viewCount", 3},
            {"maxViews", 10},
            {"expiresAt", "2025-01-01T00:00:00Z"},
            {"resourceId", "r1"}},
       "k2  [revoked]  views=3/10  expires=2025-01-01T00:00:00Z  res=r1"},
      {"link fractional cap", share_link_line, json{{"id", "k3"}, {"maxViews", 1.5}, {"viewCount", 1}},
       "k3  [active]  views=1/unlimited  expires=never  res="},
      {"link huge cap", share_link_line, json{{"id", "k4"}, {"maxViews", 18446744073709551615ULL}},
       "k4  [active]  views=0/unlimited  expires=never  res="},
      {"public row", public_share_line, json{{"id", "t1"}, {"title", "Plan"}}, "t1  Plan"},
      {"public row locked", public_share_line, json{{"id", "t1"}, {"title", nullptr}},
       "t1  (could not decrypt \u2014 check the fragment key)"},
      {"claimed invite", claimed_invite_line,
       json{{"inviteId", "i1"}, {"role", "commenter"}, {"claimedByUserId", "u1"}, {"resourceId", "r1"}},
       "i1  [commenter]  member=u1  res=r1"},
      {"claimed invite bare", claimed_invite_line, json::object(), "  [?]  member=  res="},
      {"member owner", shared_member_line,
       json{{"displayName", "Ann"}, {"isOwner", true}, {"role", "owner"}, {"userId", "u1"}},
       "Ann (owner)  [owner]  u1"},
      {"member", shared_member_line, json{{"displayName", "Bob"}, {"isOwner", false}, {"userId", "u2"}},
       "Bob  [?]  u2"},
  });
}

TEST(SearchMatchLine, ChoosesByKind) {
  // A known kind becomes a prefix in front of that item's usual line, with the usual fallbacks:
  // the project without sections prints 0. The "calendar" kind uses the block layout with start
  // and end times, not the layout for a calendar itself. Kinds are matched exactly, so "Task" with
  // a capital falls through to "unknown" and prints just the id.
  expect_lines({
      {"task", search_match_line, json{{"kind", "task"}, {"id", "t1"}, {"title", "A"}, {"priority", "P3"}},
       "task: [ ] A  (priority=P3)  t1"},
      {"project", search_match_line, json{{"kind", "project"}, {"id", "p1"}, {"name", "Ops"}},
       "project: Ops  (0 section(s))  p1"},
      {"label", search_match_line, json{{"kind", "label"}, {"id", "l1"}, {"name", "x"}, {"taskCount", 1}},
       "label: x  (used by 1 task(s))  l1"},
      {"category", search_match_line,
       json{{"kind", "category"}, {"id", "c1"}, {"name", "H"}, {"colorToken", "g"}}, "category: H  [g]  c1"},
      {"habit", search_match_line,
       json{{"kind", "habit"}, {"id", "h1"}, {"name", "Run"}, {"cadence", "daily"}},
       "habit: Run  (cadence=daily, streak=0d)  h1"},
      {"calendar", search_match_line,
       json{{"kind", "calendar"}, {"id", "b1"}, {"title", "S"}, {"startsAt", "a"}, {"endsAt", "b"}},
       "calendar: S  (a -> b)  b1"},
      {"unknown kind", search_match_line, json{{"kind", "Task"}, {"id", "t9"}}, "unknown: t9"},
      {"no kind", search_match_line, json::object(), "unknown: "},
  });
}

}  // namespace
}  // namespace korvella::core::view
