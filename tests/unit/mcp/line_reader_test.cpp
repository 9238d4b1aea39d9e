#include "mcp/line_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace korvella::mcp {
namespace {

// Every line the reader hands out when the input is written in the given
// pieces and then closed.
std::vector<std::string> lines_of(const std::vector<std::string>& pieces) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (const std::string& piece : pieces) {
      EXPECT_EQ(::write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      std::this_thread::yield();
    }
    ::close(fds[1]);
  });
  LineReader reader(fds[0]);
  std::vector<std::string> lines;
  while (auto line = reader.next()) lines.push_back(*line);
  writer.join();
  EXPECT_FALSE(reader.next()) << "the end of the input stays the end";
  ::close(fds[0]);
  return lines;
}

TEST(LineReader, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\r\nb\r\n"}, {"a", "b"}},
      {{"a\r\r\n"}, {"a\r"}},                 // only one carriage return goes
      {{"\n\n a \n\r\n\n"}, {" a "}},          // empty lines, and a CR-only line, are skipped
      {{"last without feed"}, {"last without feed"}},
      {{"x\nlast\r"}, {"x", "last"}},
      {{"sp", "lit", "\nacross\r", "\nwrites"}, {"split", "across", "writes"}},
      {{}, {}},
      {{"\r\n"}, {}},
      {{std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}},  // bytes pass unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.pieces), c.lines) << ::testing::PrintToString(c.pieces);
}

TEST(LineReader, LinesHaveNoLengthLimitAndCrossTheReadSize) {
  const std::string big(300 * 1024, 'x');
  EXPECT_EQ(lines_of({big + "\n" + big, "\nend\n"}), (std::vector<std::string>{big, big, "end"}));
}

TEST(LineReader, AReadErrorIsTheEndOfTheInput) {
  LineReader reader(-1);
  EXPECT_FALSE(reader.next());
}

}  // namespace
}  // namespace korvella::mcp
