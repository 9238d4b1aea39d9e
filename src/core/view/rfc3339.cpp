/*
 * Parses a timestamp into an Instant that can be compared across offsets. parse_rfc3339 moves one
 * Cursor from left to right over the text, checks the ranges once the whole shape has matched,
 * then counts days, adds the time of day and subtracts the offset. A wrong character, a missing
 * part or trailing text ends the parse with no value.
 */
#include "core/view/rfc3339.hpp"

namespace korvella::core::view {
namespace {

constexpr std::int64_t k_seconds_per_day = 86'400;
constexpr std::uint32_t k_nanoseconds_per_second = 1'000'000'000;

// Reads forward over the text without copying it, so the text must outlive the cursor. A failed
// digits, take or take_any leaves the position where it was.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : m_text(text) {}

  // Exactly `count` decimal digits.
  std::optional<int> digits(std::size_t count) {
    // m_pos never passes the end, so this subtraction cannot wrap below zero.
    if (m_text.size() - m_pos < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = m_text[m_pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    m_pos += count;
    return value;
  }

  bool take(char expected) {
    if (m_pos < m_text.size() && m_text[m_pos] == expected) {
      ++m_pos;
      return true;
    }
    return false;
  }

  bool take_any(std::string_view choices) {
    if (m_pos < m_text.size() && choices.find(m_text[m_pos]) != std::string_view::npos) {
      ++m_pos;
      return true;
    }
    return false;
  }

  // The '\0' given at the end is neither a digit nor a sign, so callers need no end test of their
  // own.
  char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
  bool at_end() const { return m_pos == m_text.size(); }

  // One or more digits after the decimal point; digits beyond nanoseconds are read and dropped.
  std::optional<std::uint32_t> fraction() {
    std::uint32_t value = 0;
    std::size_t count = 0;
    while (peek() >= '0' && peek() <= '9') {
      // Nine digits reach at most 999,999,999, which fits in 32 bits; a tenth could overflow.
      if (count < 9) value = value * 10 + static_cast<std::uint32_t>(peek() - '0');
      ++count;
      ++m_pos;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".5" reads as 5 with count 1, and eight rounds
    // make it 500,000,000.
    for (std::size_t i = count; i < 9; ++i) value *= 10;
    return value;
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, because it indexes the table directly.
int days_in_month(int year, int month) {
  static constexpr int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : k_days[month - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end of the year; January and
  // February belong to the year before.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Subtracting 399 makes the division round down for negative years: January of year 0000 gives y
  // = -1 and era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  // Day of the year from 1 March: 1 March gives 0 and 1 January gives (153 * 10 + 2) / 5 = 306.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146,097 days. For 1970-01-01, 4 * 146,097 + 135,080 is 719,468, so the
  // result is 0.
  return era * 146'097 + day_of_era - 719'468;
}

std::optional<std::int64_t> read_offset_seconds(Cursor& cursor) {
  if (cursor.take_any("Zz")) return 0;
  // The sign is kept before take_any steps past it.
  const char sign = cursor.peek();
  if (!cursor.take_any("+-")) return std::nullopt;
  const auto hours = cursor.digits(2);
  if (!hours || !cursor.take(':')) return std::nullopt;
  const auto minutes = cursor.digits(2);
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  const std::int64_t offset = *hours * 3600 + *minutes * 60;
  return sign == '-' ? -offset : offset;
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view text) {
  Cursor cursor(text);
  const auto year = cursor.digits(4);
  if (!year || !cursor.take('-')) return std::nullopt;
  const auto month = cursor.digits(2);
  if (!month || !cursor.take('-')) return std::nullopt;
  const auto day = cursor.digits(2);
  if (!day || !cursor.take_any("Tt ")) return std::nullopt;
  const auto hour = cursor.digits(2);
  if (!hour || !cursor.take(':')) return std::nullopt;
  const auto minute = cursor.digits(2);
  if (!minute || !cursor.take(':')) return std::nullopt;
  const auto second = cursor.digits(2);
  if (!second) return std::nullopt;
  std::uint32_t nanoseconds = 0;
  if (cursor.take('.')) {
    const auto fraction = cursor.fraction();
    if (!fraction) return std::nullopt;
    nanoseconds = *fraction;
  }
  const auto offset = read_offset_seconds(cursor);
  if (!offset || !cursor.at_end()) return std::nullopt;
  // The month is tested first because days_in_month relies on it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  // A leap second sorts after :59 of the same minute and before the next minute.
  const int whole_second = *second == 60 ? 59 : *second;
  // 23:59:60.5 becomes second 59 with 1,500,000,000 nanoseconds, so nanoseconds may exceed one
  // second, up to 1,999,999,999. Instant compares seconds first, which gives the order described
  // above.
  if (*second == 60) nanoseconds += k_nanoseconds_per_second;
  const std::int64_t local =
      days_from_civil(*year, *month, *day) * k_seconds_per_day + *hour * 3600 + *minute * 60 + whole_second;
  // The offset is how far local time is ahead of UTC, so 12:00 at +02:00 becomes 10:00.
  return Instant{local - *offset, nanoseconds};
}

}  // namespace korvella::core::view
