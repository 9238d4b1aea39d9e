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
  auto library = SharedLibrary::open(k_icu_common);
  if (!library) return std::unexpected(std::move(library).error());
  UnicodeFunctions table{};
  decltype(&ucasemap_open) open_case_map = nullptr;
  auto bound = first_failure({
      library->bind(table.utf8_to_lower, KORVELLA_EXPANDED_NAME(ucasemap_utf8ToLower)),
      library->bind(table.utf8_to_upper, KORVELLA_EXPANDED_NAME(ucasemap_utf8ToUpper)),
      library->bind(table.char_type, KORVELLA_EXPANDED_NAME(u_charType)),
      library->bind(table.is_alphabetic, KORVELLA_EXPANDED_NAME(u_isUAlphabetic)),
      library->bind(open_case_map, KORVELLA_EXPANDED_NAME(ucasemap_open)),
  });
  if (!bound) return std::unexpected(std::move(bound).error());
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale; kept for the life of the process like the library.
  table.root_case_map = open_case_map("", 0, &status);
  if (U_FAILURE(status) || table.root_case_map == nullptr)
    return std::unexpected("could not set up the case mapping of " + std::string(k_icu_common) +
                           " (ICU error " + std::to_string(static_cast<int>(status)) + ")");
  return table;
}

}  // namespace

const UnicodeFunctions& unicode_functions() {
  static const std::expected<UnicodeFunctions, std::string> loaded = load();
  if (!loaded) throw LibraryUnavailable(loaded.error());
  return *loaded;
}

}  // namespace korvella
