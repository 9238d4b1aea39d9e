#!/usr/bin/python3
"""list_tasks through korvella-mcp against `korvella task list --json`, over the
same account of many sealed tasks on the service simulator.

Each run is a whole process as a user meets it, log-in and key unwrapping
included: korvella-mcp reads initialize, the initialized notification and one
tools/call of list_tasks from a file on its standard input and ends once the
answer has left (it drains the requests in flight at the end of its input); the
command line runs with --json. Both write to a file, as a redirection would.
The two run in turn, pair by pair, timed by bench/whole_process.py (wall, CPU
and peak memory of each whole process). After the runs each side's last output
is checked to hold every task, so a run that listed nothing does not count as
fast.

Then the server's wall time is split in two, again in turn with the command
line's whole run: its start-up (from start to the initialize answer, which
comes once the password login and both key derivations are done) and the
list_tasks call alone in a server already serving (from the request written to
the last byte of its answer line read through the pipe; the line is parsed
after the clock stops), the command line's output read through a pipe too.

Usage (from the repository root, after a build; a Release build gives the
figures worth quoting):
  bench/mcp_list_tasks.py [--bin build/release] [--tasks 10000] [--runs 7]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
from sim_fixture import running_simulator  # noqa: E402
from korvella_sim.client import SimClient  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "bench"))
from whole_process import Command, compare, spread  # noqa: E402
from mcp_serving import Server, initialize, line, time_to_initialize  # noqa: E402

REQUESTS = [
    {"jsonrpc": "2.0", "id": 0, "method": "initialize",
     "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}},
    {"jsonrpc": "2.0", "method": "notifications/initialized"},
    {"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "list_tasks", "arguments": {}}},
]

EMAIL = "bench@korvella.example"
PASSWORD = "bench correct horse battery staple"


def environment(url, config):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": config,
        "KORVELLA_CONFIG_DIR": os.path.join(config, "cli"),
        "KORVELLA_CREDENTIAL_STORE": "file",
        "KORVELLA_DISABLE_UPDATE_NOTIFIER": "1",
        "KORVELLA_API_URL": url,
        "KORVELLA_EMAIL": EMAIL,
        "KORVELLA_PASSWORD": PASSWORD,
    }
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def mcp_count(path):
    """The task count of the list_tasks answer in the server's output."""
    with open(path, "rb") as output:
        for row in output:
            if row.startswith(b'{"id":1,'):
                return json.loads(json.loads(row)["result"]["content"][0]["text"])["count"]
    sys.exit("korvella-mcp gave no answer to list_tasks")


def cli_count(path):
    with open(path, "rb") as output:
        return len(json.load(output))


def time_call_alone(program, env, tasks):
    """Seconds of one list_tasks call in a server that is already serving."""
    server = Server(program, env, line(initialize()))
    server.read_lines(1)
    server.send(line(REQUESTS[1]))
    start = time.perf_counter()
    server.send(line(REQUESTS[2]))
    (answer,) = server.raw_lines(1)
    elapsed = time.perf_counter() - start
    server.close()
    count = json.loads(json.loads(answer)["result"]["content"][0]["text"])["count"]
    if count != tasks:
        sys.exit(f"list_tasks in a serving server listed {count} of {tasks} tasks")
    return elapsed


def time_whole(argv, env):
    """Seconds of a whole run whose output is read through a pipe, as the server's is."""
    start = time.perf_counter()
    subprocess.run(argv, env=env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    return time.perf_counter() - start


def split_server_time(mcp, cli, env, tasks, runs):
    start_up, call, whole = [], [], []
    for _ in range(runs):
        start_up.append(time_to_initialize(mcp, env))
        call.append(time_call_alone(mcp, env, tasks))
        whole.append(time_whole([cli, "task", "list", "--json"], env))
    print(f"korvella-mcp split in two, {runs} runs in turn with the command line, each the median (min, max):")
    print(f"  start to initialize answer (password login)  {spread(start_up, 1000, unit=' ms')}")
    print(f"  list_tasks call alone, server serving         {spread(call, 1000, unit=' ms')}")
    print(f"  korvella task list --json, whole run          {spread(whole, 1000, unit=' ms')}")
    print(f"    call alone / command line, pair by pair     "
          f"{spread([c / w for c, w in zip(call, whole)], digits=2, unit='x')}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--tasks", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()
    mcp = os.path.join(options.bin, "korvella-mcp")
    cli = os.path.join(options.bin, "korvella")
    config = tempfile.mkdtemp(prefix="korvella-bench-")
    try:
        with running_simulator() as simulator:
            sim = SimClient(simulator.url)
            sim.create_account(EMAIL, PASSWORD)
            home = sim.create_project(EMAIL, name="Bench")["record"]["id"]
            for start in range(0, options.tasks, 2000):
                batch = range(start, min(start + 2000, options.tasks))
                sim.add_tasks(EMAIL, [{"projectId": home, "content": {"title": f"Task number {i}",
                                                                        "details": "some notes"}} for i in batch])
            env = environment(simulator.url, config)
            subprocess.run([cli, "auth", "login"], env=env, check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            requests = os.path.join(config, "requests.jsonl")
            with open(requests, "w", encoding="utf-8") as f:
                f.writelines(json.dumps(r) + "\n" for r in REQUESTS)
            mcp_out, cli_out = os.path.join(config, "mcp.out"), os.path.join(config, "cli.out")
            print(f"{options.tasks} tasks; binaries from {options.bin}")
            compare(Command("korvella-mcp list_tasks", ["sh", "-c", 'exec "$0" < "$1"', mcp, requests], env, mcp_out),
                    Command("korvella task list --json", [cli, "task", "list", "--json"], env, cli_out),
                    options.runs)
            for name, count in (("korvella-mcp", mcp_count(mcp_out)), ("korvella", cli_count(cli_out))):
                if count != options.tasks:
                    sys.exit(f"{name} listed {count} of {options.tasks} tasks")
            split_server_time(mcp, cli, env, options.tasks, options.runs)
    finally:
        shutil.rmtree(config, ignore_errors=True)


if __name__ == "__main__":
    main()
