#pragma once

#include <any>
#include <cstddef>
#include <typeinfo>

#include "base/cli_error.hpp"
#include "cli/arg_field.hpp"

namespace korvella::cli {

struct GlobalArgs;

// A command's work, as its declaration names it: `.handler = &run_task_add`. The
// handler takes the global flags and the command's own argument record, read from
// the command line by the record's declared fields:
//
//   ExitResult run_task_add(const GlobalArgs& globals, const TaskAddArgs& args);
//   ExitResult run_auth_login(const GlobalArgs& globals);  // no arguments of its own
class CommandHandler {
 public:
  CommandHandler() = default;
  CommandHandler(std::nullptr_t) {}  // NOLINT: a group has none

  template <class Args>
  CommandHandler(ExitResult (*run)(const GlobalArgs&, const Args&))  // NOLINT: converting on purpose
      : m_target(reinterpret_cast<Erased>(run)),
        m_record(&typeid(Args)),
        m_new_record([] { return std::any(Args{}); }),
        m_call([](Erased target, const GlobalArgs& globals, const std::any& record) {
          return reinterpret_cast<ExitResult (*)(const GlobalArgs&, const Args&)>(target)(
              globals, record_of<Args>(record));
        }) {}

  CommandHandler(ExitResult (*run)(const GlobalArgs&))  // NOLINT: converting on purpose
      : m_target(reinterpret_cast<Erased>(run)),
        m_record(&typeid(NoArgs)),
        m_new_record([] { return std::any(NoArgs{}); }),
        m_call([](Erased target, const GlobalArgs& globals, const std::any&) {
          return reinterpret_cast<ExitResult (*)(const GlobalArgs&)>(target)(globals);
        }) {}

  explicit operator bool() const { return m_target != nullptr; }

  // The type of the record the handler takes.
  const std::type_info* record() const { return m_record; }
  std::any new_record() const { return m_new_record(); }

  ExitResult operator()(const GlobalArgs& globals, const std::any& record) const {
    return m_call(m_target, globals, record);
  }

  // Whether this is the given function: hidden commands and aliases run the same one.
  template <class Function>
  bool runs(Function* function) const {
    return m_target == reinterpret_cast<Erased>(function);
  }
  friend bool operator==(const CommandHandler& a, const CommandHandler& b) {
    return a.m_target == b.m_target;
  }

 private:
  using Erased = void (*)();
  Erased m_target = nullptr;
  const std::type_info* m_record = nullptr;
  std::any (*m_new_record)() = nullptr;
  ExitResult (*m_call)(Erased, const GlobalArgs&, const std::any&) = nullptr;
};

}  // namespace korvella::cli
