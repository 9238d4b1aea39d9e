/*
 * Serves random draws from a prepared list and turns an unplanned or wrongly sized request into a
 * test failure.
 */
#include "support/scripted_random.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvella::testing {

ScriptedRandom& ScriptedRandom::fail_at(std::size_t index, std::string error) {
  m_fail_index = index;
  m_error = std::move(error);
  return *this;
}

std::expected<void, std::string> ScriptedRandom::fill(std::span<std::uint8_t> out) {
  const std::size_t index = m_taken++;
  // A failed request counts as taken but uses up no draw: after fail_at(1), request #2 gets the
  // second draw.
  if (m_fail_index == index) return std::unexpected(m_error);
  if (m_next >= m_draws.size()) {
    ADD_FAILURE() << "unexpected random draw #" << index << " of " << out.size() << " bytes";
    std::fill(out.begin(), out.end(), 0);
    return {};
  }
  const Bytes& draw = m_draws[m_next++];
  EXPECT_EQ(draw.size(), out.size()) << "random draw #" << index << " has the wrong size";
  // Zeroing first leaves no stale bytes after a short draw.
  std::fill(out.begin(), out.end(), 0);
  std::copy_n(draw.begin(), std::min(draw.size(), out.size()), out.begin());
  return {};
}

}  // namespace korvella::testing
