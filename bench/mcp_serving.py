#!/usr/bin/python3
"""What starting and serving MCP costs, against the service simulator.

  - start to initialize answer: korvella-mcp is started with the initialize
    request already waiting on its standard input; the time runs until the
    answer's line arrives. In account mode that covers the client version
    check, prelogin, the auth-secret derivation (Argon2id), login, the key
    material and the unwrap (a second Argon2id); in agent mode the version
    check, the sealed data key and the key material, with no derivation.
  - 100 tools/call of a read tool (get_account_profile, one GET each) on one
    connection: written all at once (each runs on its own thread, the session
    lock lets one at a time reach the service) against one after another
    (each sent when the previous answer arrived). Every answer is counted.

Usage (from the repository root, after a build; a Release build gives the
figures worth quoting):
  bench/mcp_serving.py [--mcp build/release/korvella-mcp] [--runs 7] [--calls 100]
"""
import argparse
import json
import os
import selectors
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
from sim_fixture import running_simulator  # noqa: E402

EMAIL = "bench@korvella.example"
PASSWORD = "bench correct horse battery staple"
TIMEOUT = 120


def initialize(request_id=0):
    return {"jsonrpc": "2.0", "id": request_id, "method": "initialize",
            "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                       "clientInfo": {"name": "bench", "version": "1"}}}


def call(request_id, tool="get_account_profile"):
    return {"jsonrpc": "2.0", "id": request_id, "method": "tools/call", "params": {"name": tool}}


def line(message):
    return (json.dumps(message) + "\n").encode()


class Server:
    """One korvella-mcp process, spoken to line by line."""

    def __init__(self, program, env, first_input=b""):
        self.started = time.perf_counter()
        self.process = subprocess.Popen([program], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        if first_input:
            self.send(first_input)
        self.buffer = b""
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stdout, selectors.EVENT_READ)

    def send(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def raw_lines(self, count):
        """The next `count` output lines as bytes, unparsed. Read pieces are gathered in a list
        until a line ends, so a line of megabytes is joined once, not again with every piece."""
        lines = []
        deadline = time.monotonic() + TIMEOUT
        pieces = [self.buffer]
        while len(lines) < count:
            if b"\n" in pieces[-1]:
                joined = b"".join(pieces).split(b"\n")
                lines += joined[:-1]
                pieces = [joined[-1]]
                continue
            if time.monotonic() > deadline or not self.selector.select(timeout=deadline - time.monotonic()):
                raise RuntimeError(f"no answer; stderr: {self.process.stderr.read1().decode()}")
            chunk = os.read(self.process.stdout.fileno(), 1 << 20)
            if not chunk:
                raise RuntimeError(f"output ended; stderr: {self.process.stderr.read().decode()}")
            pieces.append(chunk)
        # Lines past the ones asked for wait for the next call.
        self.buffer = b"\n".join(lines[count:] + pieces)
        return lines[:count]

    def read_lines(self, count):
        """The next `count` output lines, parsed."""
        return [json.loads(one) for one in self.raw_lines(count)]

    def close(self):
        self.process.stdin.close()
        status = self.process.wait(timeout=TIMEOUT)
        self.process.stdout.close()
        self.process.stderr.close()
        if status != 0:
            raise RuntimeError(f"exit status {status}")


def time_to_initialize(program, env):
    server = Server(program, env, line(initialize()))
    answer = server.read_lines(1)[0]
    elapsed = time.perf_counter() - server.started
    assert answer["result"]["protocolVersion"] == "2025-11-25", answer
    server.close()
    return elapsed


def parallel_and_sequential(program, env, calls):
    server = Server(program, env, line(initialize()))
    server.read_lines(1)
    server.send(line(call(0)))  # warm the connection to the service
    server.read_lines(1)

    start = time.perf_counter()
    server.send(b"".join(line(call(i)) for i in range(1, calls + 1)))
    answers = server.read_lines(calls)
    parallel = time.perf_counter() - start
    ids = sorted(a["id"] for a in answers)
    assert ids == list(range(1, calls + 1)), "every call answered once"
    assert all(not a["result"]["isError"] for a in answers)

    start = time.perf_counter()
    for i in range(calls + 1, 2 * calls + 1):
        server.send(line(call(i)))
        (answer,) = server.read_lines(1)
        assert answer["id"] == i and not answer["result"]["isError"]
    sequential = time.perf_counter() - start
    server.close()
    return parallel, sequential


def median_ms(values):
    return f"median {statistics.median(values) * 1000:7.1f} ms (min {min(values) * 1000:.1f}, max {max(values) * 1000:.1f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mcp", default=os.path.join(ROOT, "build", "release", "korvella-mcp"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--calls", type=int, default=100)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="korvella-mcp-bench-")
    try:
        with running_simulator(log_dir=work) as sim:
            account = sim.create_account(EMAIL, PASSWORD)
            agent = sim.create_agent(EMAIL, name="bench agent")
            env = {"PATH": os.environ["PATH"], "HOME": work, "KORVELLA_CONFIG_DIR": os.path.join(work, "config"),
                   "KORVELLA_CREDENTIAL_STORE": "file", "KORVELLA_API_URL": sim.url, "KORVELLA_EMAIL": EMAIL}
            sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
            from auth_support import CredentialFile  # noqa: E402
            store = CredentialFile(env["KORVELLA_CONFIG_DIR"])
            user = f"{EMAIL}#{agent['agent']['id']}"
            store.put("korvella-cli-agent-token", user, agent["token"])
            store.put("korvella-cli-agent", user, agent["keyBundle"])
            account_env = dict(env, KORVELLA_PASSWORD=PASSWORD)
            agent_env = dict(env, KORVELLA_AGENT_PROFILE=agent["agent"]["id"])
            material = account["keyMaterial"]
            print(f"korvella-mcp: {args.mcp}")
            print(f"account key derivation: Argon2id {material['kdfMemLimit'] // (1 << 20)} MiB, "
                  f"{material['kdfOpsLimit']} passes (twice per login)")

            time_to_initialize(args.mcp, account_env)  # warm-up
            account_times = [time_to_initialize(args.mcp, account_env) for _ in range(args.runs)]
            agent_times = [time_to_initialize(args.mcp, agent_env) for _ in range(args.runs)]
            print(f"start to initialize answer, account mode: {median_ms(account_times)}")
            print(f"start to initialize answer, agent mode:   {median_ms(agent_times)}")

            pairs = [parallel_and_sequential(args.mcp, account_env, args.calls) for _ in range(args.runs)]
            parallel = [p for p, _ in pairs]
            sequential = [s for _, s in pairs]
            print(f"{args.calls} tools/call written at once:  {median_ms(parallel)}")
            print(f"{args.calls} tools/call one after another: {median_ms(sequential)}")
            ratios = [p / s for p, s in pairs]
            print(f"at once / one after another: median {statistics.median(ratios):.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
