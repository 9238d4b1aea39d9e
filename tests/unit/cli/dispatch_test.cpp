/*
 * Checks the last stage of a run, where a handler's result becomes an exit code and, for an error,
 * one line on the error stream. exit_code_for is tested directly, then run_program is driven with
 * argument lists against a test command tree. The preset result and the last recorded call are
 * shared between tests, so each test sets or resets what it relies on before running.
 */
#include "cli/dispatch.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/entry.hpp"
#include "support/test_command_tree.hpp"

namespace korvella::cli {
namespace {

TEST(ExitCodeFor, MapsEachErrorAndPrintsOneLine) {
  struct Case {
    // The crypto row relies on CryptoError converting to this type implicitly.
    CliError error;
    std::uint8_t code;
    const char* line;
  };
  // The code follows the kind of error and, for api errors, the status: 404 gives 4 and 409 gives
  // 5, while 500 and 502 give 1. A crypto authentication failure gives 1, not the 3 of an
  // unauthorized error. The 502 text is split after \x07 because b, a and d are hex digits and
  // would be read as part of the escape.
  const Case cases[] = {
      {CliError::unauthorized(), 3,
       "korvella: could not unlock: invalid credentials or unreadable key material\n"},
      {CliError::api(404, "task t not found"), 4, "korvella: api error 404: task t not found\n"},
      {CliError::api(409, "conflict"), 5, "korvella: api error 409: conflict\n"},
      {CliError::api(500, "boom"), 1, "korvella: api error 500: boom\n"},
      {CliError::config("no account"), 6, "korvella: configuration error: no account\n"},
      {CryptoError::auth(), 1,
       "korvella: crypto error: authentication failed (wrong key, wrong AAD, or tampered data)\n"},
      {CliError::http("timed out"), 1, "korvella: http error: timed out\n"},
      {CliError::json("eof"), 1, "korvella: json error: eof\n"},
      {CliError::refused("too old"), 1, "korvella: refused: too old\n"},
      // The service's text cannot drive the terminal or add lines of its own.
      {CliError::api(502,
                     "\x1B]0;pwned\x07"
                     "bad\r\nkorvella: ok"),
       1, "korvella: api error 502: ]0;pwnedbad  korvella: ok\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(exit_code_for(std::unexpected(c.error), err), c.code) << c.line;
    EXPECT_EQ(err.str(), c.line);
  }
}

TEST(ExitCodeFor, ASuccessIsTheHandlersOwnCodeAndPrintsNothing) {
  // 3 and 5 are also codes used for errors, so these rows show that a handler may return them
  // without a message being printed.
  for (std::uint8_t code : {0, 3, 5, 7}) {
    std::ostringstream err;
    EXPECT_EQ(exit_code_for(ExitResult(code), err), code);
    EXPECT_EQ(err.str(), "");
  }
}

struct ProgramRun {
  int code;
  std::string out;
  std::string err;
};

ProgramRun run_with(std::vector<std::string> args) {
  // Built on the first call and reused by later ones, while the two streams are new for each run.
  static const CommandSpec tree = testing::test_command_tree();
  std::ostringstream out;
  std::ostringstream err;
  const int code = run_program(tree, args, out, err);
  return {code, out.str(), err.str()};
}

TEST(RunProgram, AnErrorReachingTheEntryPrintsExactlyOneLine) {
  testing::set_failing_result(std::unexpected(CliError::config("set KORVELLA_EMAIL")));
  // Even with --json the error goes to the error stream as plain text, and the output stays empty.
  ProgramRun r = run_with({"fail", "--json"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "korvella: configuration error: set KORVELLA_EMAIL\n");

  testing::set_failing_result(std::unexpected(CliError::api(409, "stale")));
  EXPECT_EQ(run_with({"fail"}).code, 5);
  testing::set_failing_result(ExitResult(7));
  r = run_with({"fail"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.err, "");
}

TEST(RunProgram, TheMcpCommandExitsWithOneOnAnyFailure) {
  // The same kind of error gives 6 through the fail command, but serve has to turn it into 1 while
  // keeping the printed line.
  testing::set_failing_result(std::unexpected(CliError::config("no password")));
  ProgramRun r = run_with({"serve"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvella: configuration error: no password\n");
  testing::set_failing_result(ExitResult(0));
  EXPECT_EQ(run_with({"mcp"}).code, 0);
}

TEST(RunProgram, HandlersGetTheGlobalsAndTheirOwnArguments) {
  // Without the reset, a call recorded by an earlier run could satisfy the checks below.
  testing::reset_handler_calls();
  // The name switch leads to the auth_use handler, and a global flag is accepted after the
  // command's own argument.
  EXPECT_EQ(run_with({"auth", "switch", "a@example.com", "--quiet"}).code, 0);
  const auto& call = testing::last_handler_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->handler, "auth_use");
  EXPECT_TRUE(call->globals.quiet);
  EXPECT_EQ(call->args<testing::EmailArgs>().email, "a@example.com");

  testing::reset_handler_calls();
  EXPECT_EQ(run_with({"whoami"}).code, 0);
  ASSERT_TRUE(testing::last_handler_call());
  EXPECT_EQ(testing::last_handler_call()->handler, "auth_status");
}

TEST(RunProgram, NoHandlerRunsAfterAUsageError) {
  testing::reset_handler_calls();
  // A usage error gives 2 and a help request gives 0, but both must end before a handler is
  // called.
  ProgramRun r = run_with({"task", "list", "--bogus"});
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(testing::last_handler_call());
  r = run_with({"task", "list", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(testing::last_handler_call());
}

}  // namespace
}  // namespace korvella::cli
