// fmt's compiled part, built into the programs from the installed headers rather
// than taken from libfmt.so: that library needs the shared C++ runtime, and the
// programs link the runtime statically, since loading and binding it is a
// measurable share of every short command's start-up. What libfmt.so compiles
// for char is instantiated here; its wide-character and fmt/os.h parts are left
// out, as nothing here uses them (a use would fail to link).
#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {

template locale_ref::locale_ref(const std::locale& loc);
template auto locale_ref::get<std::locale>() const -> std::locale;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl(locale_ref) -> char;
template void buffer<char>::append(const char*, const char*);
template void vformat_to(buffer<char>&, string_view, basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);

}  // namespace detail
FMT_END_NAMESPACE
