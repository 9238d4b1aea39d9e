#pragma once

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

// ICU's C functions, which the text helpers reach through a table filled the
// first time a character outside ASCII needs its case or its class: most
// commands only ever see ASCII and never load ICU and its 30 MB of data.

namespace korvella {

struct UnicodeFunctions {
  decltype(&ucasemap_utf8ToLower) utf8_to_lower;
  decltype(&ucasemap_utf8ToUpper) utf8_to_upper;
  decltype(&u_charType) char_type;
  decltype(&u_isUAlphabetic) is_alphabetic;
  decltype(&ucasemap_open) open_case_map;
  // The root locale's mapping, language-neutral, with the context rules (final
  // sigma). Only ever read, so threads share it.
  const UCaseMap* root_case_map;
};

// The table, loaded once. Throws LibraryUnavailable when ICU cannot be opened:
// its callers have no error to return, and a text compared without its case
// mapping would be a silently different answer.
const UnicodeFunctions& unicode_functions();

}  // namespace korvella
