#pragma once

#include <expected>
#include <utility>

// Error propagation for std::expected-returning code (g++ 12 has no monadic members).
//   TRY(expr);                 returns the error of expr, if any, and discards the value
//   TRY_ASSIGN(auto x, expr);  binds the value of expr to x, or returns its error
// The error converts on return, so a CryptoError propagates out of a Result<T>.

#define KORVELLA_CONCAT_INNER(a, b) a##b
#define KORVELLA_CONCAT(a, b) KORVELLA_CONCAT_INNER(a, b)

#define TRY(expr)                                                                               \
  do {                                                                                          \
    auto&& korvella_try_result_ = (expr);                                                       \
    if (!korvella_try_result_) return std::unexpected(std::move(korvella_try_result_).error()); \
  } while (false)

#define KORVELLA_TRY_ASSIGN_IMPL(tmp, decl, expr)           \
  auto&& tmp = (expr);                                      \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)

#define TRY_ASSIGN(decl, expr) \
  KORVELLA_TRY_ASSIGN_IMPL(KORVELLA_CONCAT(korvella_try_tmp_, __LINE__), decl, expr)
