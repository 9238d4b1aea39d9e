#pragma once

#include <expected>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>

// Libraries that only some commands need (Unicode tables, archives, the desktop
// keyring) are opened the first time one of their functions is called rather
// than by the loader at start-up: every process would otherwise pay for mapping
// and relocating them and the dozens of libraries they bring along.

namespace korvella {

// A library opened by its soname, the way the loader finds any dependency. It
// stays loaded until the process ends: its functions are kept in tables that
// live as long, and some of these libraries (glib) cannot be unloaded safely.
class SharedLibrary {
 public:
  // "could not load {soname} ({reason})" when it cannot be opened or one of
  // its own dependencies is missing.
  static std::expected<SharedLibrary, std::string> open(const char* soname);

  // The function of that name, of the type the library's header declares.
  template <class Fn>
  std::expected<Fn*, std::string> symbol(const char* name) const {
    static_assert(std::is_function_v<Fn>, "symbol<Fn> takes a function type");
    auto address = find(name);
    if (!address) return std::unexpected(std::move(address).error());
    return reinterpret_cast<Fn*>(*address);
  }

  // Resolves `slot` (a member of a table of functions) by name.
  template <class Fn>
  std::expected<void, std::string> bind(Fn*& slot, const char* name) const {
    auto resolved = symbol<Fn>(name);
    if (!resolved) return std::unexpected(std::move(resolved).error());
    slot = *resolved;
    return {};
  }

  const std::string& soname() const { return m_soname; }

 private:
  SharedLibrary(void* handle, std::string soname) : m_handle(handle), m_soname(std::move(soname)) {}
  std::expected<void*, std::string> find(const char* name) const;

  void* m_handle;
  std::string m_soname;
};

// The first failure among binds, in order: how a table is resolved at once.
std::expected<void, std::string> first_failure(std::initializer_list<std::expected<void, std::string>> binds);

// Opens the library and fills a table of its functions: `bind_all(library,
// table)` binds every slot and answers the first failure (see first_failure).
template <class Table, class BindAll>
std::expected<Table, std::string> load_function_table(const char* soname, const BindAll& bind_all) {
  auto library = SharedLibrary::open(soname);
  if (!library) return std::unexpected(std::move(library).error());
  Table table{};
  if (auto bound = bind_all(*library, table); !bound) return std::unexpected(std::move(bound).error());
  return table;
}

// Thrown by text functions that cannot return an error and need a library that
// could not be loaded; the command line and the MCP server turn it into the
// command's or the tool's error. Nothing else throws it.
class LibraryUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvella
