#include "base/shared_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string_view>

namespace korvella {
namespace {

// dlerror() is one text per process, so a failure and its text are read under
// one lock: two threads loading two libraries would otherwise swap reasons.
std::mutex& dl_lock() {
  static std::mutex lock;
  return lock;
}

// dlerror() starts with the file it was about; the message names it already.
std::string reason(std::string_view soname) {
  const char* raw = dlerror();
  std::string_view text = raw != nullptr ? raw : "unknown error";
  if (text.starts_with(soname) && text.substr(soname.size()).starts_with(": "))
    text.remove_prefix(soname.size() + 2);
  return std::string(text);
}

}  // namespace

std::expected<SharedLibrary, std::string> SharedLibrary::open(const char* soname) {
  const std::lock_guard guard(dl_lock());
  // Every function is bound now, so a library whose own dependencies are
  // missing fails here rather than at its first call; its symbols stay out of
  // the global scope, where they could replace another library's.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return std::unexpected("could not load " + std::string(soname) + " (" + reason(soname) + ")");
  return SharedLibrary(handle, soname);
}

std::expected<void*, std::string> SharedLibrary::find(const char* name) const {
  const std::lock_guard guard(dl_lock());
  // A function is never at address null, so null is always a failure.
  void* address = dlsym(m_handle, name);
  if (address == nullptr)
    return std::unexpected("could not load " + m_soname + ": it has no function " + std::string(name));
  return address;
}

std::expected<void, std::string> first_failure(
    std::initializer_list<std::expected<void, std::string>> binds) {
  for (const auto& bound : binds) {
    if (!bound) return bound;
  }
  return {};
}

}  // namespace korvella
