/*
 * Drives the command-line parser over a small sample command tree and checks what comes out: typed
 * arguments and global flags on success, or an exit code and printed text otherwise. parse() takes
 * the words without the program name and yields a ParseRun; tests ask parsed() before they read
 * cli(), or else look at exit_code(), out and err. Help and version go to standard output with
 * code 0, and usage errors to standard error with code 2. A group called bare sits between the
 * two: it prints its help, but on standard error and with code 2.
 */
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/parse_run.hpp"
#include "support/test_command_tree.hpp"

namespace korvella::cli {
namespace {

using testing::EmailArgs;
using testing::EvaluateArgs;
using testing::HabitAddArgs;
using testing::ParseRun;
using testing::PolicyArg;
using testing::PolicyArgs;
using testing::SampleTaskAddArgs;
using testing::SampleTaskGetArgs;
using testing::SampleTaskListArgs;
using testing::SampleTaskReorderArgs;

ParseRun parse(std::vector<std::string> args) {
  // Static and const, the tree is built on the first call, shared by later ones and still alive
  // when a result is asked for its spec().
  static const CommandSpec tree = testing::test_command_tree();
  return testing::parse_with(tree, "1.2.3 (abcdefabcdef, 2026-01-01T00:00:00Z)", std::move(args));
}

// Labels a failed assertion with the command line it ran. An empty word leaves no mark but the
// space before it, so an argument of "" is easy to overlook there.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

TEST(CommandLine, GlobalFlagsAreAcceptedAtAnyDepth) {
  // The flag stands before the group, after the command and between the two. The path is the same
  // in all three cases, so a global flag does not count as a step into the tree.
  const std::vector<std::vector<std::string>> lines = {
      {"--json", "task", "list"}, {"task", "list", "--json"}, {"task", "--json", "list"}};
  for (const auto& line : lines) {
    ParseRun r = parse(line);
    ASSERT_TRUE(r.parsed()) << joined(line) << ": " << r.err;
    EXPECT_TRUE(r.cli().globals.json) << joined(line);
    EXPECT_FALSE(r.cli().globals.dry_run);
    EXPECT_EQ(r.cli().command.path(), (std::vector<std::string>{"task", "list"}));
  }
}

TEST(CommandLine, GlobalValuesAndShortForms) {
  // -yq bundles two short flags, and values come both as a word of their own and joined with =.
  // The globals typed after the positional T are still taken as globals.
  ParseRun r = parse({"-yq", "task", "get", "T", "--dry-run", "--api-url", "http://h/", "--agent=A",
                      "--content-file", "c.txt", "--email="});
  ASSERT_TRUE(r.parsed()) << r.err;
  const GlobalArgs& g = r.cli().globals;
  EXPECT_TRUE(g.yes);
  EXPECT_TRUE(g.quiet);
  EXPECT_TRUE(g.dry_run);
  EXPECT_FALSE(g.json);
  EXPECT_EQ(g.api_url, "http://h/");
  EXPECT_EQ(g.agent, "A");
  EXPECT_EQ(g.email, "");  // present and empty: what it means is the account resolution's business
  ASSERT_TRUE(g.content_file);
  EXPECT_EQ(g.content_file->string(), "c.txt");
  EXPECT_EQ(r.cli().command.args<SampleTaskGetArgs>().id, "T");

  // An option that was not typed leaves its optional empty, which keeps it apart from --email=
  // above, where the value is present as an empty string.
  ParseRun bare = parse({"task", "list"});
  ASSERT_TRUE(bare.parsed());
  EXPECT_FALSE(bare.cli().globals.email.has_value());
  EXPECT_FALSE(bare.cli().globals.content_file.has_value());
}

TEST(CommandLine, CommandArguments) {
  {
    // A repeatable option collects its values in the order typed and keeps duplicates. It does not
    // split at commas: c,d stays one label.
    ParseRun r = parse(
        {"task", "add", "--project", "P", "--label", "a", "--label", "b", "--label", "a", "--label=c,d"});
    ASSERT_TRUE(r.parsed()) << r.err;
    const ParsedCommand& c = r.cli().command;
    EXPECT_EQ(c.args<SampleTaskAddArgs>().project, "P");
    EXPECT_EQ(c.args<SampleTaskAddArgs>().label, (std::vector<std::string>{"a", "b", "a", "c,d"}));
    EXPECT_EQ(c.args<SampleTaskAddArgs>().workflow_state, std::nullopt);
    EXPECT_EQ(c.args<SampleTaskAddArgs>().duration, std::nullopt);
  }
  {
    // --workflow-state-id is a second spelling that fills the same field as --workflow-state. The
    // negative number has to be joined with =, as a separate word -15 is refused.
    ParseRun r = parse({"task", "add", "--project", "P", "--workflow-state-id", "S", "--duration=-15"});
    ASSERT_TRUE(r.parsed()) << r.err;
    EXPECT_EQ(r.cli().command.args<SampleTaskAddArgs>().workflow_state, "S");
    EXPECT_EQ(r.cli().command.args<SampleTaskAddArgs>().duration, -15);
    EXPECT_TRUE(r.cli().command.args<SampleTaskAddArgs>().label.empty());
  }
  {
    // This is the largest 32-bit value; 2147483648 stands among the refused lines further down.
    ParseRun r = parse({"task", "add", "--duration", "2147483647", "--project", "P"});
    ASSERT_TRUE(r.parsed()) << r.err;
    EXPECT_EQ(r.cli().command.args<SampleTaskAddArgs>().duration, 2147483647);
  }
  {
    // After -- a word with a leading dash is a positional, so -X joins the ids. The first
    // positional fills parent, the rest go to ids, and a repeated id is kept.
    ParseRun r = parse({"task", "reorder", "P", "A", "A", "--", "-X"});
    ASSERT_TRUE(r.parsed()) << r.err;
    EXPECT_EQ(r.cli().command.args<SampleTaskReorderArgs>().parent, "P");
    EXPECT_EQ(r.cli().command.args<SampleTaskReorderArgs>().ids, (std::vector<std::string>{"A", "A", "-X"}));
  }
  {
    // The same word is read in two ways: --json is the global flag before -- and an id after it.
    ParseRun r = parse({"task", "reorder", "--json", "--", "-P", "--json"});
    ASSERT_TRUE(r.parsed()) << r.err;
    EXPECT_TRUE(r.cli().globals.json);
    EXPECT_EQ(r.cli().command.args<SampleTaskReorderArgs>().parent, "-P");
    EXPECT_EQ(r.cli().command.args<SampleTaskReorderArgs>().ids, (std::vector<std::string>{"--json"}));
  }
  {
    // An empty word still counts as a positional and satisfies the required id. Refusing an empty
    // id is therefore left to whoever uses the arguments.
    ParseRun r = parse({"task", "get", ""});
    ASSERT_TRUE(r.parsed()) << r.err;
    EXPECT_EQ(r.cli().command.args<SampleTaskGetArgs>().id, "");
  }
}

TEST(CommandLine, RequiredCompanionsAndHiddenOptions) {
  // --project is accepted only with --org beside it, so this line passes and the shorter one below
  // fails, naming the absent option. --trace-url parses like any other option and is merely left
  // out of the help.
  ParseRun both = parse({"task", "list", "--project", "P", "--org", "O", "--trace-url", "http://t"});
  ASSERT_TRUE(both.parsed()) << both.err;
  EXPECT_EQ(both.cli().command.args<SampleTaskListArgs>().project, "P");
  EXPECT_EQ(both.cli().command.args<SampleTaskListArgs>().trace_url, "http://t");
  ParseRun alone = parse({"task", "list", "--project", "P"});
  ASSERT_FALSE(alone.parsed());
  EXPECT_EQ(alone.exit_code(), 2);
  EXPECT_NE(alone.err.find("--org"), std::string::npos) << alone.err;
  EXPECT_EQ(parse({"task", "list", "--help"}).out.find("trace"), std::string::npos);
}

TEST(CommandLine, NumbersDefaultsAndChoices) {
  ParseRun r = parse({"automation", "evaluate"});
  ASSERT_TRUE(r.parsed()) << r.err;
  // since falls back to 0 when it is not typed, whereas project has no default and stays an empty
  // optional.
  EXPECT_EQ(r.cli().command.args<EvaluateArgs>().since, 0u);
  EXPECT_FALSE(r.cli().command.args<EvaluateArgs>().confirm);
  EXPECT_EQ(r.cli().command.args<EvaluateArgs>().project, std::nullopt);

  // The number is 2^64 - 1, the last one that fits; one more is refused below. "My board" arrives
  // as a single word, so the space is simply part of the value.
  ParseRun max = parse(
      {"automation", "evaluate", "--since", "18446744073709551615", "--confirm", "--project", "My board"});
  ASSERT_TRUE(max.parsed()) << max.err;
  EXPECT_EQ(max.cli().command.args<EvaluateArgs>().since, 18446744073709551615u);
  EXPECT_TRUE(max.cli().command.args<EvaluateArgs>().confirm);
  EXPECT_EQ(max.cli().command.args<EvaluateArgs>().project, "My board");

  const std::vector<std::pair<std::string, double>> floats = {
      {".5", 0.5}, {"5.", 5.0}, {"-0.25", -0.25}, {"1e3", 1000}};
  for (const auto& [word, value] : floats) {
    // Joining with = is what lets -0.25 through, since a separate word with a leading dash is not
    // taken as a value.
    ParseRun f = parse({"habit", "add", "--target=" + word});
    ASSERT_TRUE(f.parsed()) << word << ": " << f.err;
    EXPECT_EQ(f.cli().command.args<HabitAddArgs>().target, value) << word;
  }
  // The name is accepted and stored as a real infinity, so code that uses target must expect a
  // value that is not finite.
  ParseRun inf = parse({"habit", "add", "--target", "Infinity"});
  ASSERT_TRUE(inf.parsed()) << inf.err;
  EXPECT_TRUE(std::isinf(*inf.cli().command.args<HabitAddArgs>().target));

  // The typed word has a hyphen and the enumerator an underscore. Only the typed form counts:
  // known_contacts and Known-Contacts are both refused further down.
  ParseRun policy = parse({"account", "inbound-policy", "known-contacts"});
  ASSERT_TRUE(policy.parsed()) << policy.err;
  EXPECT_EQ(policy.cli().command.args<PolicyArgs>().policy, PolicyArg::known_contacts);
}

TEST(CommandLine, AliasesResolveToTheCommandsOwnName) {
  // path() gives the command's own name and not the word typed, so code that goes by the path
  // needs to know nothing of aliases.
  ParseRun serve = parse({"serve"});
  ASSERT_TRUE(serve.parsed()) << serve.err;
  EXPECT_EQ(serve.cli().command.path(), (std::vector<std::string>{"mcp"}));

  ParseRun sw = parse({"auth", "switch", "a@example.com"});
  ASSERT_TRUE(sw.parsed()) << sw.err;
  EXPECT_EQ(sw.cli().command.path(), (std::vector<std::string>{"auth", "use"}));
  EXPECT_EQ(sw.cli().command.args<EmailArgs>().email, "a@example.com");

  // whoami exists at the root and inside auth. The paths differ, so the handlers are compared to
  // show that both lead to the same action.
  ParseRun hidden = parse({"whoami"});
  ASSERT_TRUE(hidden.parsed()) << hidden.err;
  ParseRun through_group = parse({"auth", "whoami"});
  ASSERT_TRUE(through_group.parsed());
  EXPECT_TRUE(hidden.cli().command.spec()->handler == through_group.cli().command.spec()->handler);
}

TEST(CommandLine, AGlobalNameTakenByACommandArgumentIsNotAcceptedThere) {
  // `auth use` holds a positional called email, so --email after it is unknown ...
  ParseRun after = parse({"auth", "use", "a@example.com", "--email", "b@example.com"});
  EXPECT_FALSE(after.parsed());
  EXPECT_EQ(after.exit_code(), 2);
  // ... while before the group it is the global flag, apart from the positional.
  ParseRun before = parse({"--email", "b@example.com", "auth", "use", "a@example.com"});
  ASSERT_TRUE(before.parsed()) << before.err;
  EXPECT_EQ(before.cli().globals.email, "b@example.com");
  EXPECT_EQ(before.cli().command.args<EmailArgs>().email, "a@example.com");
}

TEST(CommandLine, UsageErrorsExitWithTwoAndTheMessageOnStandardError) {
  // The lines cover unknown names (case counts, so TASK is not task), too few or too many
  // positionals, and malformed or out-of-range values. A single-use flag given twice fails even
  // when the two stand at different levels or in different forms, as with -y and --yes. Options
  // that exclude each other do so even if one value is empty, as with --assignee-user "". A flag
  // takes no value, so --json=true fails too.
  const std::vector<std::vector<std::string>> lines = {
      {"nope"},
      {"--bogus"},
      {"TASK", "list"},
      {"task", "lis"},
      {"task", "list", "--bogus"},
      {"task", "list", "extra"},
      {"task", "get"},
      {"task", "get", "a", "b"},
      {"task", "get", "-5"},
      {"task", "get", "--", "a", "b"},
      {"task", "--", "list"},
      {"task", "reorder", "--"},
      {"task", "add"},
      {"task", "add", "--project"},
      {"task", "add", "--project", "--json"},
      {"task", "add", "--project", "P", "--project", "Q"},
      {"task", "add", "--project", "P", "--workflow-state", "S", "--workflow-state-id", "S2"},
      {"task", "add", "--project", "P", "--assignee-user", "U", "--assignee-agent", "A"},
      {"task", "add", "--project", "P", "--assignee-agent", "A", "--assignee-user", ""},
      {"task", "add", "--project", "P", "--duration", "2147483648"},
      {"task", "add", "--project", "P", "--duration", "-2147483649"},
      {"task", "add", "--project", "P", "--duration", "1.5"},
      {"task", "add", "--project", "P", "--duration", "0x10"},
      {"task", "add", "--project", "P", "--duration", " 5"},
      {"task", "add", "--project", "P", "--duration", "-15"},
      {"task", "add", "--project", "P", "--duration="},
      {"task", "list", "--json", "--json"},
      {"--json", "task", "list", "--json"},
      {"-y", "task", "list", "--yes"},
      {"task", "list", "--json=true"},
      {"task", "list", "--content-file", ""},
      {"task", "list", "--content-file="},
      {"task", "list", "--api-url", "\xff\xfe"},
      {"task", "reorder", "P"},
      {"task", "reorder"},
      {"automation", "evaluate", "--since", "18446744073709551616"},
      {"automation", "evaluate", "--since=-1"},
      {"automation", "evaluate", "--since=-0"},
      {"automation", "evaluate", "--since", "abc"},
      {"automation", "evaluate", "--since", "+"},
      {"automation", "evaluate", "--confirm", "--confirm"},
      {"automation", "evaluate", "--confirm=yes"},
      {"automation", "evaluate", "--project", "a", "--project", "b"},
      {"habit", "add", "--target", "1e"},
      {"habit", "add", "--target", "0x1p3"},
      {"habit", "add", "--target", "1 "},
      {"habit", "add", "--target", "nan(1)"},
      {"account", "inbound-policy", "Known-Contacts"},
      {"account", "inbound-policy", "known_contacts"},
      {"account", "inbound-policy"},
      {"help", "nope"},
      {"task", "help", "nope"},
      {"--json"},
      {"task", "--json"},
  };
  for (const auto& line : lines) {
    ParseRun r = parse(line);
    ASSERT_FALSE(r.parsed()) << joined(line);
    EXPECT_EQ(r.exit_code(), 2) << joined(line);
    // Standard output must stay empty, so that a caller reading results from it finds no error
    // text there.
    EXPECT_EQ(r.out, "") << joined(line);
    EXPECT_TRUE(r.err.starts_with("error: ")) << joined(line) << ": " << r.err;
  }
}

TEST(CommandLine, MessagesNameTheProblem) {
  // Only fragments are matched here, so the wording around them may change; the tests that follow
  // pin whole messages.
  EXPECT_NE(parse({"--json"}).err.find("a subcommand is required but one was not provided"),
            std::string::npos);
  EXPECT_NE(parse({"task", "add", "--project", "P", "--project", "Q"}).err.find("--project <PROJECT>"),
            std::string::npos);
  EXPECT_NE(parse({"task", "add", "--project", "P", "--duration", "1.5"}).err.find("'1.5'"),
            std::string::npos);
  EXPECT_NE(parse({"account", "inbound-policy", "x"}).err.find("[possible values: anyone, known-contacts]"),
            std::string::npos);
  EXPECT_NE(parse({"task", "get", "-5"}).err.find("'-5'"), std::string::npos);
}

TEST(CommandLine, MissingValuesNegativeWordsAndChoicesReadAsTheirOwnErrors) {
  // A word such as -15 looks like an option and is refused with both ways of passing it named. The
  // text is the same whether the word follows an option or stands where a positional belongs.
  const std::string not_a_value =
      "unexpected argument '-15' found; to pass it as a value, join it to its option (--option=-15) "
      "or put it after '--'";
  // The wording follows the number of absent arguments: "argument was" for one, "arguments were"
  // for two. When --project is followed by --json, the flag is not swallowed as the value, so the
  // complaint is about the value. The stray byte \xff is shown as U+FFFD, which keeps the message
  // valid UTF-8.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"task", "add"}, "the following required argument was not provided: --project <PROJECT>"},
      {{"task", "add", "--label", "a"},
       "the following required argument was not provided: --project <PROJECT>"},
      {{"task", "reorder"}, "the following required arguments were not provided: <PARENT> <SUBTASK_ID>..."},
      {{"task", "reorder", "P"}, "the following required argument was not provided: <SUBTASK_ID>..."},
      {{"task", "reorder", "--", "P"}, "the following required argument was not provided: <SUBTASK_ID>..."},
      // A value error is reported before a missing argument.
      {{"task", "add", "--duration", "1.5"},
       "invalid value '1.5' for '--duration <MINUTES>': expected a whole number from -2147483648 to "
       "2147483647"},
      {{"task", "add", "--project", "P", "--duration", "-15"}, not_a_value},
      {{"task", "add", "--project", "-15"}, not_a_value},
      {{"task", "get", "-15"}, not_a_value},
      {{"task", "add", "--project", "--json"},
       "a value is required for '--project <PROJECT>' but none was supplied"},
      {{"account", "inbound-policy", "kn\xffown"},
       "invalid value 'kn\xef\xbf\xbdown' for '<POLICY>'\n  [possible values: anyone, known-contacts]"},
      // An unknown word met before a help or version request is the answer.
      {{"nope", "--help"}, "the subcommand 'nope' wasn't recognized"},
      {{"nope", "-h"}, "the subcommand 'nope' wasn't recognized"},
      {{"nope", "help"}, "the subcommand 'nope' wasn't recognized"},
      {{"nope", "-V"}, "the subcommand 'nope' wasn't recognized"},
      {{"task", "lis", "--help"}, "the subcommand 'lis' wasn't recognized"},
      {{"nope", "task", "list"}, "the subcommand 'nope' wasn't recognized"},
  };
  for (const auto& [line, message] : cases) {
    ParseRun r = parse(line);
    ASSERT_FALSE(r.parsed()) << joined(line);
    EXPECT_EQ(r.exit_code(), 2) << joined(line);
    // The message must be followed directly by a blank line and the usage, so extra words at its
    // end would fail as well.
    EXPECT_TRUE(r.err.starts_with("error: " + message + "\n\nUsage: ")) << joined(line) << ": " << r.err;
  }
  // The usage shown is that of the command reached before the refused word.
  EXPECT_TRUE(parse({"task", "lis", "--help"}).err.find("\n\nUsage: korvella task [") != std::string::npos);
  EXPECT_TRUE(parse({"task", "add", "--project", "-15"}).err.find("\n\nUsage: korvella task add [") !=
              std::string::npos);
  // Help asked for first is help.
  EXPECT_EQ(parse({"--help", "nope"}).exit_code(), 0);
  // This takes the advice given in not_a_value and joins the number to its option, which ties the
  // hint to what the parser really accepts.
  ParseRun joined_negative = parse({"task", "add", "--project", "P", "--duration=-15"});
  ASSERT_TRUE(joined_negative.parsed()) << joined_negative.err;
  EXPECT_EQ(joined_negative.command().args<SampleTaskAddArgs>().duration, -15);
}

TEST(CommandLine, UnknownSubcommandsAndUnexpectedWordsAreNamedInTheOrderTyped) {
  // Where a subcommand is expected, only the first unknown word is named: "task lis x y" blames
  // lis alone. Once a command that takes no subcommand is reached, all surplus words are listed
  // together, with repeats, as in b a b. An unknown option ahead of the bad word also leads to the
  // list form, so --bogus and lis are named side by side.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"nope"}, "the subcommand 'nope' wasn't recognized"},
      {{"task", "lis"}, "the subcommand 'lis' wasn't recognized"},
      {{"task", "lis", "x", "y"}, "the subcommand 'lis' wasn't recognized"},
      {{"task", "relation", "ls"}, "the subcommand 'ls' wasn't recognized"},
      {{"help", "nope"}, "the subcommand 'nope' wasn't recognized"},
      {{"task", "help", "relation", "nope"}, "the subcommand 'nope' wasn't recognized"},
      {{"task", "list", "extra"}, "The following argument was not expected: extra"},
      {{"task", "list", "a", "b", "c"}, "The following arguments were not expected: a b c"},
      {{"task", "list", "b", "a", "b"}, "The following arguments were not expected: b a b"},
      {{"task", "get", "T", "u", "v"}, "The following arguments were not expected: u v"},
      {{"task", "--bogus", "lis"}, "The following arguments were not expected: --bogus lis"},
  };
  for (const auto& [line, message] : cases) {
    ParseRun r = parse(line);
    ASSERT_FALSE(r.parsed()) << joined(line);
    EXPECT_EQ(r.exit_code(), 2) << joined(line);
    EXPECT_TRUE(r.err.starts_with("error: " + message + "\n\nUsage: ")) << joined(line) << ": " << r.err;
  }
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutputAndExitZero) {
  // The version text handed over in parse() is printed after the program name and ends in one line
  // feed.
  ParseRun version = parse({"--version"});
  EXPECT_EQ(version.exit_code(), 0);
  EXPECT_EQ(version.out, "korvella 1.2.3 (abcdefabcdef, 2026-01-01T00:00:00Z)\n");
  EXPECT_EQ(version.err, "");
  for (const auto& line :
       std::vector<std::vector<std::string>>{{"task", "-V"}, {"task", "add", "--version"}}) {
    ParseRun r = parse(line);
    EXPECT_EQ(r.exit_code(), 0);
    // There is one version for the whole program, so asking for it at a group or a command gives
    // the root's text.
    EXPECT_EQ(r.out, version.out) << joined(line);
  }

  ParseRun help = parse({"--help"});
  EXPECT_EQ(help.exit_code(), 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Korvella zero-knowledge CLI + local MCP server\n"));
  // Comparing with the --help text shows that the three ways of asking agree, without spelling the
  // text out here.
  EXPECT_EQ(parse({"-h"}).out, help.out);
  EXPECT_EQ(parse({"help"}).out, help.out);
}

TEST(CommandLine, HelpListsInDefinitionOrderAndHidesAliasesAndHiddenCommands) {
  const std::string root = parse({"--help"}).out;
  // Each name is searched from the start and must lie beyond the one before, so the loop checks
  // order as well as presence. The line feed and two spaces in front tie a match to a row of the
  // listing and not to a mention in running text.
  std::size_t last = 0;
  for (std::string_view name :
       {"\n  mcp ", "\n  auth ", "\n  task ", "\n  automation ", "\n  account ", "\n  help "}) {
    const std::size_t at = root.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  // Both words still work when typed, as the alias test shows; they are only kept out of the
  // listing.
  EXPECT_EQ(root.find("whoami"), std::string::npos);
  EXPECT_EQ(root.find("serve "), std::string::npos);

  const std::string add = parse({"task", "add", "--help"}).out;
  // Offsets start afresh because this is a different text. The command's own options come first,
  // then global ones such as --json, with --help and --version at the end.
  last = 0;
  for (std::string_view item :
       {"--project <PROJECT>", "Project id to file under (REQUIRED)", "--workflow-state <STATE>",
        "--assignee-user <USER>", "--duration <MINUTES>", "--label <LABEL>", "--json",
        "--content-file <PATH>", "--help", "--version"}) {
    const std::size_t at = add.find(item);
    ASSERT_NE(at, std::string::npos) << item << "\n" << add;
    EXPECT_GT(at, last) << item;
    last = at;
  }
  // The second spelling is accepted on the command line, but help shows only --workflow-state.
  EXPECT_EQ(add.find("workflow-state-id"), std::string::npos);

  // Help must tell what cannot be guessed from the option names: the default that applies, what a
  // choice means, and the further paragraphs of a longer description with the blank line between
  // them.
  const std::string evaluate = parse({"automation", "evaluate", "-h"}).out;
  EXPECT_NE(evaluate.find("Sync cursor to evaluate after [default: 0]"), std::string::npos) << evaluate;
  const std::string policy = parse({"account", "inbound-policy", "-h"}).out;
  EXPECT_NE(policy.find("- known-contacts: Only accounts you collaborate with"), std::string::npos) << policy;
  EXPECT_NE(parse({"mcp", "--help"}).out.find("Run the server.\n\nSecond paragraph."), std::string::npos);
}

TEST(CommandLine, HelpSubcommandShowsTheNamedCommand) {
  // The words after help are resolved from the group where help was typed, so "help task add" and
  // "task help add" name the same command and must print this same text.
  const std::string direct = parse({"task", "add", "--help"}).out;
  EXPECT_EQ(parse({"help", "task", "add"}).out, direct);
  EXPECT_EQ(parse({"task", "help", "add"}).out, direct);
  EXPECT_EQ(parse({"task", "help", "relation", "list"}).out, parse({"task", "relation", "list", "-h"}).out);
}

TEST(CommandLine, AGroupCalledBarePrintsItsHelpOnStandardError) {
  // Each pair holds the line to run and the line whose help must appear. What counts is that
  // nothing follows the group: "--json task" gets the help, while "task --json" and a lone
  // "--json" are usage errors in the list further up.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{}, {"--help"}},
      {{"task"}, {"task", "--help"}},
      {{"--json", "task"}, {"task", "--help"}},
      {{"task", "relation"}, {"task", "relation", "--help"}},
  };
  for (const auto& [line, help_line] : cases) {
    ParseRun r = parse(line);
    EXPECT_EQ(r.exit_code(), 2) << joined(line);
    EXPECT_EQ(r.out, "");
    // The text equals that of --help, but the other stream and the exit code of 2 keep a forgotten
    // subcommand from passing as success.
    EXPECT_EQ(r.err, parse(help_line).out) << joined(line);
  }
}

}  // namespace
}  // namespace korvella::cli
