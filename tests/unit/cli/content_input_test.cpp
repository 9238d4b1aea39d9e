/*
 * Covers how titles, details, bodies and labels reach a command from a content file, a pipe or one
 * prompted line. The first tests check the pure text rules, and the later ones check the readers
 * that apply such rules to a source. A given path wins over stdin; without one, the FakeTerminal
 * decides between a prompt and the pipe. The readers part ways on missing content: the required
 * ones return an error, while the optional title reader returns an empty optional and does not
 * prompt.
 */
#include "cli/content_input.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_terminal.hpp"

namespace korvella::cli {
namespace {

using testing_support::FakeTerminal;
using Lines = std::vector<std::expected<std::string, std::string>>;

// The UTF-8 byte order mark. A string_view cannot be joined to a literal with +, so the rows turn
// it into a std::string first.
constexpr std::string_view k_bom = "\xEF\xBB\xBF";
// Expected when a file or pipe was readable but held no title; a prompt that gets nothing has a
// different message. Only this text carries an example command, the one for bodies does not.
const std::string k_task_add_missing =
    "task add requires a title from --content-file or stdin (e.g. `echo \"Buy milk\" | korvella task add`); "
    "content is never a command argument";
const std::string k_body_missing =
    "task comment add requires body from --content-file or stdin; content is never a command argument";

// A row without a title expects no content at all, which is different from a row whose title is
// the empty string.
struct SplitCase {
  const char* name;
  std::string text;
  std::optional<std::string> title;  // nothing: no content
  std::optional<std::string> details;
};

class SplitTitleAndDetailsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTitleAndDetailsTest, Splits) {
  const auto& c = GetParam();
  const auto split = split_title_and_details(c.text);
  // Presence is compared before the values, so the dereferences below run only when both sides are
  // filled.
  ASSERT_EQ(split.has_value(), c.title.has_value());
  if (!split) return;
  EXPECT_EQ(split->title.view(), *c.title);
  ASSERT_EQ(split->details.has_value(), c.details.has_value());
  if (c.details) {
    EXPECT_EQ(split->details->view(), *c.details);
  }
}

// The expected values follow from dropping one leading BOM, cutting trailing line breaks and
// splitting at the first \n. In crlf_details the last \r\n goes, the title loses its \r, and the
// \r\n between the two detail lines stays. In title_carriage_returns both \r characters before the
// break go. A leading line break gives an empty title with details, whereas text made only of line
// breaks gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitTitleAndDetailsTest,
    ::testing::Values(SplitCase{"one_line", "Buy milk\n", "Buy milk", std::nullopt},
                      SplitCase{"crlf_pairs", "Buy milk\r\n\r\n", "Buy milk", std::nullopt},
                      SplitCase{"no_line_break", "Buy milk", "Buy milk", std::nullopt},
                      SplitCase{"crlf_details", "Title\r\nline two\r\nline three\r\n", "Title",
                                "line two\r\nline three"},
                      SplitCase{"empty_first_line", "\nnotes here\n", "", "notes here"},
                      SplitCase{"spaces_kept", "  T  \n  d  \n", "  T  ", "  d  "},
                      SplitCase{"title_carriage_returns", "T\r\r\nx", "T", "x"},
                      SplitCase{"blank_lines_inside_details", "T\n\n\nx", "T", "\n\nx"},
                      SplitCase{"bom_dropped", std::string(k_bom) + "T\n", "T", std::nullopt},
                      SplitCase{"second_bom_kept", std::string(k_bom) + std::string(k_bom) + "T",
                                std::string(k_bom) + "T", std::nullopt},
                      SplitCase{"bom_only", std::string(k_bom), std::nullopt, std::nullopt},
                      SplitCase{"line_breaks_only", "\r\n\n\r", std::nullopt, std::nullopt},
                      SplitCase{"empty", "", std::nullopt, std::nullopt},
                      SplitCase{"spaces_are_content", "   \n", "   ", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(NormalizeFieldContentTest, Table) {
  // Whitespace decides whether there is content but is not trimmed from text that is kept: "  x
  // \r\n" gives "  x  ", while spaces, tabs or Unicode spaces alone give nothing. The title split
  // differs here, since it accepts "   " as a title.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" \t\n\n", std::nullopt},
      {"\xC2\xA0\xE3\x80\x80\r\n", std::nullopt},
      {std::string(k_bom) + "\n", std::nullopt},
      {"", std::nullopt},
      {"a\nb\n\n", "a\nb"},
      {"  x  \r\n", "  x  "},
      {std::string(k_bom) + " y", " y"},
  };
  for (const auto& [text, expected] : cases) {
    const auto got = normalize_field_content(text);
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (got) {
      EXPECT_EQ(got->view(), *expected) << text;
    }
  }
}

// Gives each test a directory of its own for content files and deletes it with everything in it
// afterwards.
class ContentFileTest : public ::testing::Test {
 protected:
  std::filesystem::path write_file(const std::string& name, std::string_view bytes) {
    const auto path = m_dir / name;
    // Binary mode keeps \r\n and raw bytes exactly as given. The stream is a temporary that closes
    // at the end of this statement, so the file is complete before a reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  void SetUp() override {
    // The directory is named after the test alone, without the suite, so another fixture using
    // this prefix and an equal test name would share it.
    m_dir = std::filesystem::path(::testing::TempDir()) /
            ("content_input_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::filesystem::path m_dir;
};

TEST_F(ContentFileTest, FileWinsOverPipeAndIsSplit) {
  auto input = FakeTerminal::pipe(std::optional<std::string>("from the pipe"));
  const auto file = write_file("c.txt", "Title\nDetails\n");
  const auto content = read_title_content(file, "task add", input);
  ASSERT_TRUE(content.has_value()) << content.error().display();
  EXPECT_EQ(content->title.view(), "Title");
  EXPECT_EQ(content->details->view(), "Details");
  // A given path must leave the pipe untouched, even though it had text to offer.
  EXPECT_EQ(input.pipe_reads(), 0);
}

TEST_F(ContentFileTest, FileWinsOverTerminal) {
  auto input = FakeTerminal::terminal({"typed\n"});
  // A field is not split into title and details: the inner line break stays and only the trailing
  // ones go, so "a\nb\n\n" gives "a\nb".
  const auto body = read_content_field(write_file("b.txt", "a\nb\n\n"), "task comment add", "body", input);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->view(), "a\nb");
  EXPECT_TRUE(input.prompts().empty());
  EXPECT_EQ(input.lines_read(), 0);
}

TEST_F(ContentFileTest, Failures) {
  // The pipe has nothing to give, so a reader that fell back to stdin for an unreadable file would
  // return the missing-title message in place of the file error.
  auto input = FakeTerminal::pipe(std::optional<std::string>{});
  const auto missing = m_dir / "nope.txt";
  // The byte E9 opens a three-byte UTF-8 sequence, and the line break after it cannot continue
  // one, so the file is invalid.
  const auto bad = write_file("bad.txt", "caf\xE9\n");
  struct Case {
    std::filesystem::path path;
    std::string message;
  };
  // The first three paths cannot be read as text, and their messages name the path and the reason.
  // The last two files are readable but hold no content, so they end in the same message as an
  // absent title.
  const std::vector<Case> cases = {
      {missing, "could not read UTF-8 content file " + missing.string() + ": No such file or directory"},
      {bad, "could not read UTF-8 content file " + bad.string() + ": stream did not contain valid UTF-8"},
      {m_dir, "could not read UTF-8 content file " + m_dir.string() + ": Is a directory"},
      {write_file("bom.txt", k_bom), k_task_add_missing},
      {write_file("breaks.txt", "\r\n\n"), k_task_add_missing},
  };
  for (const auto& c : cases) {
    const auto result = read_title_content(c.path, "task add", input);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST_F(ContentFileTest, OptionalReaderTakesEmptyFileAsNoChange) {
  auto input = FakeTerminal::pipe(std::optional<std::string>("ignored"));
  for (const std::string_view bytes : {k_bom, std::string_view("\n\r\n")}) {
    const auto content = read_optional_title_content(write_file("o.txt", bytes), input);
    ASSERT_TRUE(content.has_value());
    // Two layers are in play: the outer value says that reading worked, the inner one whether
    // there was content. An empty file is therefore a success with nothing inside, while the
    // missing file below is still an error.
    EXPECT_FALSE(content->has_value());
  }
  const auto unreadable = read_optional_title_content(m_dir / "nope", input);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().message().starts_with("could not read UTF-8 content file "));
  EXPECT_EQ(input.pipe_reads(), 0);
}

TEST(TitlePromptTest, OneTypedLineWithoutDetails) {
  auto input = FakeTerminal::terminal({"  Buy milk  \r\n"});
  const auto content = read_title_content(std::nullopt, "task add", input);
  ASSERT_TRUE(content.has_value());
  // Only the line end is removed from a typed title; the spaces around it belong to the content.
  EXPECT_EQ(content->title.view(), "  Buy milk  ");
  EXPECT_FALSE(content->details.has_value());
  EXPECT_EQ(input.prompts(), std::vector<std::string>{"task add title: "});
  EXPECT_EQ(input.pipe_reads(), 0);
}

TEST(TitlePromptTest, Failures) {
  struct Case {
    Lines lines;
    std::string message;
  };
  // Pressing return on an empty line and reaching end of input give the same message, while a
  // failed read reports its own reason.
  const std::vector<Case> cases = {
      {{"\r\n"}, "label add requires a non-empty title"},
      {{}, "label add requires a non-empty title"},  // end of input
      {{std::unexpected(std::string("Input/output error"))}, "could not read title: Input/output error"},
  };
  for (const auto& c : cases) {
    // A fresh fake for each row keeps scripted lines and counters from carrying over to the next
    // one.
    auto input = FakeTerminal::terminal(c.lines);
    const auto result = read_title_content(std::nullopt, "label add", input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(PipedTitleTest, SplitsOrFails) {
  // The leading line break makes the title empty but present, and the pipe accepts that, although
  // an empty line at the prompt is refused.
  auto good = FakeTerminal::pipe(std::optional<std::string>("\nnotes only\n"));
  const auto content = read_title_content(std::nullopt, "task add", good);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->title.view(), "");
  EXPECT_EQ(content->details->view(), "notes only");
  EXPECT_TRUE(good.prompts().empty());

  const std::vector<std::optional<std::string>> failing = {
      std::optional<std::string>{},          // did not end in time
      std::optional<std::string>("\r\n\n"),  // only line breaks
  };
  for (const auto& piped : failing) {
    auto input = FakeTerminal::pipe(piped);
    const auto result = read_title_content(std::nullopt, "task add", input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), k_task_add_missing);
  }

  // An unreadable pipe is kept apart from an empty one: the message carries the cause, not the
  // advice to supply a title.
  auto broken = FakeTerminal::pipe(std::unexpected(std::string("x")));
  const auto result = read_title_content(std::nullopt, "task add", broken);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "could not read content from stdin: x");
}

TEST(OptionalTitleTest, NeverPromptsOnTerminal) {
  // The scripted line would become a title if the reader asked. An empty result with no prompt and
  // no line read shows that it did not.
  auto input = FakeTerminal::terminal({"would be a title\n"});
  const auto content = read_optional_title_content(std::nullopt, input);
  ASSERT_TRUE(content.has_value());
  EXPECT_FALSE(content->has_value());
  EXPECT_TRUE(input.prompts().empty());
  EXPECT_EQ(input.lines_read(), 0);
}

TEST(OptionalTitleTest, PipedContent) {
  // A pipe that did not end in time means no content here, whereas read_title_content turns the
  // same input into an error.
  auto none = FakeTerminal::pipe(std::optional<std::string>{});
  const auto nothing = read_optional_title_content(std::nullopt, none);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value());

  auto some = FakeTerminal::pipe(std::optional<std::string>("New\r\nmore\r\n"));
  const auto content = read_optional_title_content(std::nullopt, some);
  ASSERT_TRUE(content.has_value() && content->has_value());
  EXPECT_EQ((*content)->title.view(), "New");
  EXPECT_EQ((*content)->details->view(), "more");

  // Being optional covers absent content only; a failed read still has to surface as an error.
  auto broken = FakeTerminal::pipe(std::unexpected(std::string("y")));
  EXPECT_FALSE(read_optional_title_content(std::nullopt, broken).has_value());
}

TEST(ContentFieldTest, PromptAcceptsSpacesButNotEmptyLine) {
  // Three spaces typed at the prompt are accepted as a body, but a pipe holding only whitespace is
  // refused, as PipedBodies shows.
  auto spaces = FakeTerminal::terminal({"   \n"});
  const auto body = read_content_field(std::nullopt, "task comment add", "body", spaces);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->view(), "   ");
  EXPECT_EQ(spaces.prompts(), std::vector<std::string>{"task comment add body: "});

  struct Case {
    Lines lines;
    std::string message;
  };
  // The noun passed to the reader, here "organization name", appears in both messages, just as
  // "body" appears in the prompt above.
  const std::vector<Case> cases = {
      {{"\n"}, "org add requires a non-empty organization name"},
      {{std::unexpected(std::string("boom"))}, "could not read organization name: boom"},
  };
  for (const auto& c : cases) {
    auto input = FakeTerminal::terminal(c.lines);
    const auto result = read_content_field(std::nullopt, "org add", "organization name", input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(ContentFieldTest, PipedBodies) {
  // The trailing breaks go, but the indentation of the second line stays.
  auto lines = FakeTerminal::pipe(std::optional<std::string>("first\n  second\n\n"));
  const auto body = read_content_field(std::nullopt, "task comment add", "body", lines);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->view(), "first\n  second");

  // A pipe that did not end in time and one holding only whitespace count alike as missing
  // content.
  for (const auto& piped : std::vector<std::optional<std::string>>{std::nullopt, " \t\n \n"}) {
    auto input = FakeTerminal::pipe(piped);
    const auto result = read_content_field(std::nullopt, "task comment add", "body", input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), k_body_missing);
  }
}

TEST(RelationLabelTest, TakesFirstLineOfPipeOrWholePromptLine) {
  // A label is a single line: the text is cut at the first line break, its \r goes too, and what
  // follows is dropped without an error.
  auto piped = FakeTerminal::pipe(std::optional<std::string>("blocks release\r\nignored line\n"));
  const auto label = read_relation_label_content(std::nullopt, "task relation add", "custom label", piped);
  ASSERT_TRUE(label.has_value());
  EXPECT_EQ(label->view(), "blocks release");

  auto typed = FakeTerminal::terminal({"depends on\n"});
  const auto prompted = read_relation_label_content(std::nullopt, "task relation add", "custom label", typed);
  ASSERT_TRUE(prompted.has_value());
  EXPECT_EQ(prompted->view(), "depends on");
  EXPECT_EQ(typed.prompts(), std::vector<std::string>{"task relation add custom label: "});

  // With nothing but line breaks there is no first line to use, so this is missing content and not
  // an empty label.
  auto empty = FakeTerminal::pipe(std::optional<std::string>("\n\n"));
  const auto missing = read_relation_label_content(std::nullopt, "task relation add", "custom label", empty);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(
      missing.error().message(),
      "task relation add requires custom label from --content-file or stdin; content is never a command "
      "argument");
}

}  // namespace
}  // namespace korvella::cli
