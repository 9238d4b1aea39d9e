#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "crypto/random.hpp"

namespace korvella::testing {

// A random source that hands out the given draws in order, each of exactly the
// size asked for, and can fail one draw with a given generator error. Install
// it for the current thread with crypto::ScopedRandomSource.
class ScriptedRandom : public crypto::RandomSource {
 public:
  explicit ScriptedRandom(std::vector<Bytes> draws) : m_draws(std::move(draws)) {}

  // Draw number `index` (from 0) fails with `error` instead of being served.
  ScriptedRandom& fail_at(std::size_t index, std::string error);

  std::expected<void, std::string> fill(std::span<std::uint8_t> out) override;

  std::size_t draws_taken() const { return m_taken; }
  bool exhausted() const { return m_next == m_draws.size(); }

 private:
  std::vector<Bytes> m_draws;
  std::size_t m_next = 0;
  std::size_t m_taken = 0;
  std::optional<std::size_t> m_fail_index;
  std::string m_error;
};

}  // namespace korvella::testing
