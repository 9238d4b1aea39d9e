/*
 * Checks loading functions from a shared library at run time, with the C maths library as one that
 * is present and a made-up name as one that is not. Failures come back as text naming the library
 * and, where it applies, the function. bind fills one pointer of a table, first_failure reduces
 * several binds to one result, and load_function_table opens the library and runs such a binder in
 * one step.
 */
#include "base/shared_library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace korvella {
namespace {

TEST(SharedLibrary, ALibraryThatIsNotThereIsAnErrorNamingIt) {
  const auto missing = SharedLibrary::open("libkorvella-nowhere.so.7");
  ASSERT_FALSE(missing.has_value());
  // The part in brackets is the dynamic loader's own wording, so this exact match depends on the
  // platform's C library.
  EXPECT_EQ(
      missing.error(),
      "could not load libkorvella-nowhere.so.7 (cannot open shared object file: No such file or directory)");
}

TEST(SharedLibrary, FunctionsResolveToTheLibrarysOwnAndMissingOnesAreNamed) {
  auto libm = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(libm.has_value()) << libm.error();
  EXPECT_EQ(libm->soname(), "libm.so.6");

  // The loader knows nothing of types, so the signature given here must be the function's real
  // one.
  const auto hypotenuse = libm->symbol<double(double, double)>("hypot");
  ASSERT_TRUE(hypotenuse.has_value()) << hypotenuse.error();
  EXPECT_EQ((*hypotenuse)(3.0, 4.0), 5.0);

  const auto absent = libm->symbol<double(double)>("korvella_no_such_function");
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error(), "could not load libm.so.6: it has no function korvella_no_such_function");
}

TEST(SharedLibrary, ATableIsFilledOrReportsItsFirstMissingFunction) {
  auto libm = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(libm.has_value()) << libm.error();
  struct {
    double (*floor)(double) = nullptr;
    double (*ceil)(double) = nullptr;
    double (*missing)(double) = nullptr;
  } table;

  const auto filled = first_failure({libm->bind(table.floor, "floor"), libm->bind(table.ceil, "ceil")});
  ASSERT_TRUE(filled.has_value()) << filled.error();
  EXPECT_EQ(table.floor(2.5), 2.0);
  EXPECT_EQ(table.ceil(2.5), 3.0);

  // The whole list is built before first_failure is called, so the second absent function is tried
  // as well. The error is still the first in list order, and the pointer stays null.
  const auto unfilled =
      first_failure({libm->bind(table.floor, "floor"), libm->bind(table.missing, "korvella_one"),
                     libm->bind(table.missing, "korvella_two")});
  ASSERT_FALSE(unfilled.has_value());
  EXPECT_EQ(unfilled.error(), "could not load libm.so.6: it has no function korvella_one");
  EXPECT_EQ(table.missing, nullptr);
}

TEST(SharedLibrary, ATableLoadsWholeOrGivesTheLibrarysOrTheFunctionsError) {
  struct Rounding {
    double (*floor)(double) = nullptr;
    double (*ceil)(double) = nullptr;
  };
  // The binder fills the table it is given and returns the combined result, so one absent function
  // turns the whole load into an error.
  const auto bind_both = [](const SharedLibrary& library, Rounding& table) {
    return first_failure({library.bind(table.floor, "floor"), library.bind(table.ceil, "ceil")});
  };
  const auto loaded = load_function_table<Rounding>("libm.so.6", bind_both);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // No SharedLibrary object is held here, so the library must stay loaded after the call for these
  // pointers to remain usable.
  EXPECT_EQ(loaded->floor(2.5), 2.0);
  EXPECT_EQ(loaded->ceil(2.5), 3.0);

  const auto no_library = load_function_table<Rounding>("libkorvella-nowhere.so.7", bind_both);
  ASSERT_FALSE(no_library.has_value());
  EXPECT_EQ(
      no_library.error(),
      "could not load libkorvella-nowhere.so.7 (cannot open shared object file: No such file or directory)");

  const auto no_function =
      load_function_table<Rounding>("libm.so.6", [](const SharedLibrary& library, Rounding& table) {
        return first_failure({library.bind(table.floor, "floor"), library.bind(table.ceil, "korvella_ceil")});
      });
  ASSERT_FALSE(no_function.has_value());
  EXPECT_EQ(no_function.error(), "could not load libm.so.6: it has no function korvella_ceil");
}

}  // namespace
}  // namespace korvella
