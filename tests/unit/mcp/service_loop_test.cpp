/*
 * Runs serve_connection on a thread of its own and talks to it as a client would, over two pipes.
 * Connection owns the pipes and the thread: a test sends lines, reads answers with next, and ends
 * the input with finish, which also gives the service's result. The tests follow a connection from
 * the handshake through concurrent calls to the drain at its end. The echo and gate tools keep
 * state outside the connection, so tests that look at it set it up first.
 */
#include "mcp/service_loop.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <thread>

#include "support/mcp_test_server.hpp"

namespace korvella::mcp {
namespace {

using namespace std::chrono_literals;

const std::string k_initialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
    R"("clientInfo":{"name":"test","version":"1"}}})";

// The version is put into the JSON as it is, so it must not hold quotes or backslashes.
std::string initialize_asking(std::string_view version) {
  return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" + std::string(version) +
         R"(","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
}

// The arguments are inserted as raw JSON, not as a text: "{}" becomes an empty object, which lets
// a test leave out a field the tool needs.
std::string call(int id, std::string_view tool, std::string_view arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
         std::string(tool) + R"(","arguments":)" + std::string(arguments) + "}}";
}

// One connection served on pipes: the test writes the client's lines and
// reads the server's.
class Connection {
 public:
  // Both pipes must exist before the thread starts, because it uses them at once. The server reads
  // m_in[0] and writes m_out[1]; the test holds the other two ends.
  explicit Connection(std::chrono::milliseconds drain_limit = k_drain_limit) {
    EXPECT_EQ(::pipe(m_in), 0);
    EXPECT_EQ(::pipe(m_out), 0);
    m_thread = std::thread([this, drain_limit] {
      // The thread closes its write end once the service has returned. That close is what lets
      // next see the end of the output instead of waiting for its timeout.
      m_result = serve_connection(m_server, m_in[0], m_out[1], korvella::testing::test_tools(), drain_limit);
      ::close(m_out[1]);
    });
  }
  ~Connection() {
    // The thread must be joined before the ends it may still use are closed, and a joinable
    // std::thread would end the program when destroyed.
    finish();
    ::close(m_in[0]);
    ::close(m_out[0]);
  }

  void send(const std::string& line) {
    const std::string bytes = line + "\n";
    // Lines larger than the pipe holds make this write wait until the server has read enough, so
    // it still returns the full size.
    ASSERT_EQ(::write(m_in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end_input() {
    if (m_in[1] >= 0) ::close(m_in[1]);
    // Marks the end as closed, so that a test may call end_input and later finish without closing
    // the same number twice.
    m_in[1] = -1;
  }
  // Ends the input and waits for the service to end.
  const std::expected<ServiceEnd, std::string>& finish() {
    // The input has to end before the join, or the service could go on waiting for lines. Both
    // steps do nothing the second time, so finish can be called again just to read the result.
    // m_result is written by the thread and may be read only after the join.
    end_input();
    if (m_thread.joinable()) m_thread.join();
    return m_result;
  }

  // The next line the server wrote, parsed; null once its output has ended.
  nlohmann::json next(std::chrono::milliseconds timeout = 10s) {
    // One read may bring several lines or only part of one. Bytes therefore collect in m_buffer, a
    // line is cut off as soon as a line feed is there, and the rest waits for the next call.
    for (;;) {
      if (auto feed = m_buffer.find('\n'); feed != std::string::npos) {
        std::string line = m_buffer.substr(0, feed);
        m_buffer.erase(0, feed + 1);
        return nlohmann::json::parse(line);
      }
      pollfd p{m_out[0], POLLIN, 0};
      // The timeout applies to each wait, not to the whole line, and starts again whenever bytes
      // arrive.
      if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
        ADD_FAILURE() << "no line from the server";
        return nullptr;
      }
      char chunk[4096];
      ssize_t n = ::read(m_out[0], chunk, sizeof chunk);
      if (n <= 0) {
        EXPECT_EQ(m_buffer, "") << "a line cut short";
        return nullptr;
      }
      m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void initialize() {
    send(k_initialize);
    EXPECT_EQ(next()["result"]["protocolVersion"], "2025-11-25");
  }
  void close_output_reader() {
    ::close(m_out[0]);
    // With -1 here the destructor's close fails harmlessly, instead of closing a number that may
    // by then belong to something else.
    m_out[0] = -1;
  }

 private:
  std::shared_ptr<McpServer> m_server = korvella::testing::offline_server();
  int m_in[2] = {-1, -1};
  int m_out[2] = {-1, -1};
  std::thread m_thread;
  std::expected<ServiceEnd, std::string> m_result;
  std::string m_buffer;
};

nlohmann::json parse_error_answer(nlohmann::json id) {
  return {{"error", {{"code", -32700}, {"message", "Parse error"}}}, {"id", std::move(id)}, {"jsonrpc", "2.0"}};
}

TEST(ServiceLoop, PingsAreAnsweredBeforeInitializeAndTheVersionIsSettled) {
  const std::pair<std::string, std::string> versions[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"},
      {"2030-01-01", "2025-11-25"}};
  // Each version needs a new connection, because only the first initialize settles one.
  for (const auto& [asked, answered] : versions) {
    Connection c;
    c.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
    c.send(R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{}})");
    EXPECT_EQ(c.next(), nlohmann::json::parse(R"({"id":"p","jsonrpc":"2.0","result":{}})"));
    EXPECT_EQ(c.next(), nlohmann::json::parse(R"({"id":7,"jsonrpc":"2.0","result":{}})"));
    c.send(initialize_asking(asked));
    const nlohmann::json answer = c.next();
    EXPECT_EQ(answer["id"], 0);
    EXPECT_EQ(answer["result"]["protocolVersion"], answered) << asked;
    // A later "initialize" is an ordinary request: it always says our version.
    c.send(R"({"jsonrpc":"2.0","id":9,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
           R"("capabilities":{},"clientInfo":{"name":"again","version":"2"}}})");
    EXPECT_EQ(c.next()["result"]["protocolVersion"], "2025-11-25");
    ASSERT_TRUE(c.finish().has_value());
    EXPECT_TRUE(c.finish()->clean);
    EXPECT_TRUE(c.next().is_null());
  }
}

TEST(ServiceLoop, AHandshakeWithoutInitializeFailsWithoutAnAnswer) {
  struct Case {
    std::vector<std::string> lines;
    std::string error;
  };
  const Case cases[] = {
      {{}, "connection closed: initialize request"},
      {{R"({"jsonrpc":"2.0","id":1,"method":"ping"})"}, "connection closed: initialize request"},
      {{R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"},
       "expect initialized request, but received: request \"tools/list\""},
      {{R"({"jsonrpc":"2.0","method":"notifications/initialized"})"},
       "expect initialized request, but received: notification \"notifications/initialized\""},
      {{R"({"jsonrpc":"2.0","id":1,"result":{}})"}, "expect initialized request, but received: a response"},
      {{R"({"jsonrpc":"2.0","id":1,"method":"x\u001b[2J"})"},
       "expect initialized request, but received: request \"x\\u001b[2J\""},
  };
  for (const Case& c : cases) {
    Connection connection;
    for (const std::string& line : c.lines) connection.send(line);
    const auto& result = connection.finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // Only the pings were answered.
    for (const std::string& line : c.lines) {
      // The service has already ended, but bytes it wrote stay in the pipe until they are read.
      if (line.find("\"ping\"") != std::string::npos) {
        EXPECT_EQ(connection.next()["id"], 1);
      }
    }
    EXPECT_TRUE(connection.next().is_null());
  }
}

TEST(ServiceLoop, AnUnreadableLineDuringTheHandshakeIsAnsweredAndTheHandshakeGoesOn) {
  Connection c;
  c.send("{ plain words }");
  c.send(R"({"jsonrpc":"2.0","method":"notifications/unheard-of","id":0.5})");  // dropped
  // This initialize has an id but not the params it needs, so it is answered as a parse error
  // under 4 and leaves the handshake open for the good one below.
  c.send(R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{}})");
  EXPECT_EQ(c.next(), parse_error_answer(nullptr));
  EXPECT_EQ(c.next(), parse_error_answer(4));
  c.initialize();
  EXPECT_TRUE(c.finish().has_value());
}

TEST(ServiceLoop, AWriteThatFailsInTheHandshakeEndsIt) {
  // Without this the failed write would raise SIGPIPE and end the whole test program before any
  // error could be returned.
  std::signal(SIGPIPE, SIG_IGN);
  Connection c;
  // The reader must be gone before the ping is sent; otherwise the answer could still fit into the
  // pipe and the write would succeed.
  c.close_output_reader();
  c.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  const auto& result = c.finish();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Send message error Broken pipe, when sending pre-init ping response");
}

TEST(ServiceLoop, ServesRequestsRightAfterTheAnswerAndSkipsWhatIsNoRequest) {
  Connection c;
  c.initialize();
  c.send(call(1, "echo", R"({"text":"first"})"));  // no notifications/initialized before it
  EXPECT_EQ(c.next()["id"], 1);
  c.send("{ plain words }");
  EXPECT_EQ(c.next(), parse_error_answer(nullptr));
  c.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  c.send(R"({"jsonrpc":"2.0","method":"notifications/made-up","id":3.5})");  // dropped
  c.send(R"({"jsonrpc":"2.0","id":77,"result":{}})");                         // matches nothing
  // Serves as a marker: if one of the three lines before it had been answered, that answer would
  // be expected to show up here or after the end.
  c.send(R"({"jsonrpc":"2.0","id":"last","method":"ping"})");
  EXPECT_EQ(c.next()["id"], "last");
  EXPECT_TRUE(c.finish().has_value());
  EXPECT_TRUE(c.next().is_null()) << "nothing else was answered";
}

TEST(ServiceLoop, AnArgumentErrorIsAnsweredWhileASlowCallHoldsTheSession) {
  Connection c;
  c.initialize();
  // This call holds the session for 400 ms, and the bad one after it must overtake it. The order
  // of answers is thus not the order of requests.
  c.send(call(1, "echo", R"({"text":"slow","hold_ms":400})"));
  c.send(call(2, "echo", R"({})"));
  const nlohmann::json first = c.next();
  EXPECT_EQ(first["id"], 2);
  EXPECT_EQ(first["error"]["message"], "failed to deserialize parameters: missing field `text`");
  EXPECT_EQ(c.next()["id"], 1);
}

// Each call's thread may start after the next call's; the session still
// takes them in the order they were read. Calls that never take the session
// (an argument error, a tool that needs none) hold nobody up.
TEST(ServiceLoop, CallsTakeTheSessionInTheOrderTheyWereRead) {
  // The list of echoed texts is shared by the tests of this program, so texts from earlier ones
  // must go first.
  korvella::testing::forget_echoed_texts();
  Connection c;
  c.initialize();
  // Holding the session for 200 ms gives later calls time to pile up behind this one, where a
  // wrong order would show.
  c.send(call(0, "echo", R"({"text":"0","hold_ms":200})"));
  std::vector<std::string> expected{"0"};
  for (int id = 1; id <= 40; ++id) {
    // Ids 3, 13, 23 and 33 lack their text, and 7, 17, 27 and 37 call the broken tool. These 8 are
    // never echoed, so expected ends with 33 entries: "0" and 32 others.
    if (id % 10 == 3) {
      c.send(call(id, "echo", R"({})"));
    } else if (id % 10 == 7) {
      c.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             R"(,"method":"tools/call","params":{"name":"broken"}})");
    } else {
      // Some arguments take far longer to read than others.
      const std::string padding(id % 4 == 0 ? 1 << 18 : 0, '.');
      c.send(call(id, "echo", R"({"text":")" + std::to_string(id) + padding + R"("})"));
      expected.push_back(std::to_string(id));
    }
  }
  // Waiting for all 41 answers makes sure every echo has run before the list is read. Their order
  // does not matter here.
  for (int i = 0; i <= 40; ++i) EXPECT_FALSE(c.next().is_null());
  // Cutting at the first dot takes the padding off again, so only the id is compared; a text
  // without a dot stays whole.
  std::vector<std::string> seen;
  for (const std::string& text : korvella::testing::echoed_texts())
    seen.push_back(text.substr(0, text.find('.')));
  EXPECT_EQ(seen, expected);
}

TEST(ServiceLoop, ManyCallsInFlightAreEachAnsweredOnce) {
  constexpr int k_calls = 150;  // more than the output queue holds
  Connection c;
  c.initialize();
  // All calls are sent before any answer is read, so answers must wait inside the server without
  // being lost.
  for (int id = 1; id <= k_calls; ++id) c.send(call(id, "echo", R"({"text":")" + std::to_string(id) + R"("})"));
  std::set<int> answered;
  for (int i = 0; i < k_calls; ++i) {
    const nlohmann::json answer = c.next();
    const int id = answer["id"];
    EXPECT_TRUE(answered.insert(id).second) << "answered twice: " << id;
    // The text must belong to the same id, which shows that answers of parallel calls are not
    // swapped.
    EXPECT_EQ(answer["result"]["content"][0]["text"], "{\n  \"text\": \"" + std::to_string(id) + "\"\n}");
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(k_calls));
  EXPECT_TRUE(c.finish().has_value());
  EXPECT_TRUE(c.next().is_null());
}

TEST(ServiceLoop, ACallRunningWhenTheInputEndsIsStillAnswered) {
  Connection c;
  c.initialize();
  c.send(call(5, "echo", R"({"text":"late","hold_ms":300})"));
  // The cancellation names the running call but does not stop it: the answer under id 5 is still
  // expected.
  c.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})");
  c.end_input();
  EXPECT_EQ(c.next()["id"], 5);
  ASSERT_TRUE(c.finish().has_value());
  EXPECT_TRUE(c.finish()->clean);
}

TEST(ServiceLoop, CallsStillRunningAtTheDrainLimitAreLeftUnanswered) {
  // The gate must be closed before the call is sent, or the tool could finish within the drain
  // limit.
  korvella::testing::close_gate();
  {
    Connection c(100ms);
    c.initialize();
    c.send(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"gate"}})");
    const auto start = std::chrono::steady_clock::now();
    const auto& result = c.finish();
    // The bound is far above the 100 ms limit to allow for a slow machine, yet would catch a
    // service that waits for the gate.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_TRUE(result.has_value());
    // Running into the limit is still a normal return with a value; only clean tells that calls
    // were left behind.
    EXPECT_FALSE(result->clean);
    EXPECT_TRUE(c.next().is_null()) << "the late answer is never written";
  }
  // Opened only after the connection is gone, so the held call finishes with nobody left to
  // answer.
  korvella::testing::open_gate();
  // Waits up to 5 seconds, 500 times 10 ms, for that call to finish, so that it does not run on
  // into a later test.
  for (int i = 0; i < 500 && korvella::testing::gate_calls_done() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(korvella::testing::gate_calls_done(), 1);
}

}  // namespace
}  // namespace korvella::mcp
