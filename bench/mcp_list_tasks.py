#!/usr/bin/python3
"""list_tasks through korvella-mcp against `korvella task list --json`, over the
same account of many sealed tasks on the service simulator.

Each run is a whole process as a user meets it, log-in and key unwrapping
included: korvella-mcp is started, sent initialize and one tools/call of
list_tasks, and its standard input is closed once the answer has arrived; the
command line is started with --json. Runs alternate (MCP, CLI, MCP, ...) so a
drift of the machine's speed hits both. Wall time is taken around each
process; peak memory is the kernel's ru_maxrss of that process (os.wait4).
Medians are printed with their ratio (MCP / CLI); each answer's task count is
checked, so a run that listed nothing does not count as fast.

Usage (from the repository root, after a build; a Release build gives the
figures worth quoting):
  bench/mcp_list_tasks.py [--bin build/release] [--tasks 10000] [--runs 7]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
from sim_fixture import running_simulator  # noqa: E402
from korvella_sim.client import SimClient  # noqa: E402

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


def finished(process, started):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return time.perf_counter() - started, usage.ru_maxrss / 1024


def run_mcp(program, env):
    """(wall seconds, peak MiB, count listed)."""
    started = time.perf_counter()
    process = subprocess.Popen([program], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    requests = [
        {"jsonrpc": "2.0", "id": 0, "method": "initialize",
         "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        {"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "list_tasks", "arguments": {}}},
    ]
    process.stdin.write("".join(json.dumps(r) + "\n" for r in requests).encode())
    process.stdin.flush()
    # The answer is parsed after the process is timed, as the command line's
    # output is: parsing megabytes of JSON in Python is not the server's time.
    # The server writes keys in byte order, so an answer begins with its id.
    answer = None
    for line in process.stdout:
        if line.startswith(b'{"id":1,'):
            answer = line
            break
    process.stdin.close()
    process.stdout.read()
    wall, peak = finished(process, started)
    if process.returncode != 0 or answer is None:
        sys.exit(f"korvella-mcp failed (exit {process.returncode})")
    count = json.loads(json.loads(answer)["result"]["content"][0]["text"])["count"]
    return wall, peak, count


def run_cli(program, env):
    started = time.perf_counter()
    process = subprocess.Popen([program, "task", "list", "--json"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = process.stdout.read()
    wall, peak = finished(process, started)
    if process.returncode != 0:
        sys.exit(f"korvella task list failed (exit {process.returncode})")
    return wall, peak, len(json.loads(out))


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
            run_mcp(mcp, env)  # warm-up, not counted
            run_cli(cli, env)
            figures = {"mcp": [], "cli": []}
            for _ in range(options.runs):
                for name, runner, program in (("mcp", run_mcp, mcp), ("cli", run_cli, cli)):
                    wall, peak, count = runner(program, env)
                    if count != options.tasks:
                        sys.exit(f"{name} listed {count} of {options.tasks} tasks")
                    figures[name].append((wall, peak))
    finally:
        shutil.rmtree(config, ignore_errors=True)
    median = {name: (statistics.median(w for w, _ in runs), statistics.median(p for _, p in runs))
              for name, runs in figures.items()}
    ratios = [m[0] / c[0] for m, c in zip(figures["mcp"], figures["cli"])]
    print(f"{options.tasks} tasks, {options.runs} runs each, alternating; binaries from {options.bin}")
    print(f"korvella-mcp list_tasks:   wall median {median['mcp'][0]:.3f} s, peak RSS median {median['mcp'][1]:.1f} MiB")
    print(f"korvella task list --json: wall median {median['cli'][0]:.3f} s, peak RSS median {median['cli'][1]:.1f} MiB")
    print(f"wall ratio MCP/CLI: median of pairs {statistics.median(ratios):.3f}"
          f" (min {min(ratios):.3f}, max {max(ratios):.3f});"
          f" peak RSS ratio {median['mcp'][1] / median['cli'][1]:.3f}")


if __name__ == "__main__":
    main()
