#include "base/unicode_library.hpp"

#include <unicode/uvernum.h>

#include <expected>
#include <string>

#include "base/shared_library.hpp"

// ICU renames each C function after its version (u_charType is u_charType_72),
// through macros; the name looked up is the macro's expansion, so it follows
// the headers this is built with.
#define KORVELLA_NAME_OF(x) #x
#define KORVELLA_EXPANDED_NAME(x) KORVELLA_NAME_OF(x)

namespace korvella {
namespace {

constexpr const char* k_icu_common = "libicuuc.so." KORVELLA_EXPANDED_NAME(U_ICU_VERSION_MAJOR_NUM);

std::expected<UnicodeFunctions, std::string> load() {
  auto loaded = load_function_table<UnicodeFunctions>(
      k_icu_common, [](const SharedLibrary& library, UnicodeFunctions& table) {
        return first_failure({
            library.bind(table.utf8_to_lower, KORVELLA_EXPANDED_NAME(ucasemap_utf8ToLower)),
            library.bind(table.utf8_to_upper, KORVELLA_EXPANDED_NAME(ucasemap_utf8ToUpper)),
            library.bind(table.char_type, KORVELLA_EXPANDED_NAME(u_charType)),
            library.bind(table.is_alphabetic, KORVELLA_EXPANDED_NAME(u_isUAlphabetic)),
            library.bind(table.open_case_map, KORVELLA_EXPANDED_NAME(ucasemap_open)),
        });
      });
  if (!loaded) return loaded;
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale; kept for the life of the process like the library.
  loaded->root_case_map = loaded->open_case_map("", 0, &status);
  if (U_FAILURE(status) || loaded->root_case_map == nullptr)
    return std::unexpected("could not set up the case mapping of " + std::string(k_icu_common) +
                           " (ICU error " + std::to_string(static_cast<int>(status)) + ")");
  return loaded;
}

}  // namespace

const UnicodeFunctions& unicode_functions() {
  static const std::expected<UnicodeFunctions, std::string> loaded = load();
  if (!loaded) throw LibraryUnavailable(loaded.error());
  return *loaded;
}

}  // namespace korvella
