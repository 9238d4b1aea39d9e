#!/usr/bin/python3
"""Two builds of the programs side by side over the same account: every long listing (tasks as
JSON and as the table, sorted by title, search, list_tasks over MCP, projects, labels, habits,
calendar blocks) and both exports, each command of the new build against the same command of
the old one.

The simulator holds one account with 10,000 sealed tasks, 1,000 projects, 1,000 labels,
300 habits and 2,000 calendar blocks; `korvella` is logged in once, so each command opens
its session from the cached tokens, as a person's later commands do. Each pair of runs is
two whole processes in turn (new, old, new, old, ...), timed by bench/whole_process.py,
the ratio new/old taken pair by pair; a ratio above 1 is a command the new build made slower.
Before the timing each command's output from both builds is compared byte for byte (an
export through its file), so a build that prints something else is never timed as faster.

    bench/builds_side_by_side.py --old OLD_BIN_DIR [--new build/release] [--tasks 10000]
                                 [--runs 7] [--only NAME,...]

OLD_BIN_DIR holds the old build's korvella and korvella-mcp (for instance a copy of
build/release made on main before a change).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from sim_fixture import running_simulator  # noqa: E402
from task_listing import EMAIL, PASSWORD, seed  # noqa: E402
from whole_process import Command, compare  # noqa: E402

MCP_REQUESTS = [
    {"jsonrpc": "2.0", "id": 0, "method": "initialize",
     "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}},
    {"jsonrpc": "2.0", "method": "notifications/initialized"},
    {"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "list_tasks", "arguments": {}}},
]


def commands(bin_dir, work, side):
    """(name, argv, output file) of every command timed, for the build in bin_dir."""
    korvella = os.path.join(bin_dir, "korvella")
    mcp = os.path.join(bin_dir, "korvella-mcp")
    out = lambda name: os.path.join(work, f"{side}.{name}.out")  # noqa: E731
    exported = lambda name: os.path.join(work, f"{side}.{name}.json")  # noqa: E731
    return [
        ("task-list-json", [korvella, "task", "list", "--json"], out("task-list-json")),
        ("task-list", [korvella, "task", "list"], out("task-list")),
        ("task-list-title", [korvella, "task", "list", "--sort", "title", "--all"], out("task-list-title")),
        ("search", [korvella, "search", "supplier", "--json"], out("search")),
        ("mcp-list-tasks", ["sh", "-c", 'exec "$0" < "$1"', mcp, os.path.join(work, "requests.jsonl")],
         out("mcp-list-tasks")),
        ("project-list", [korvella, "project", "list", "--json"], out("project-list")),
        ("label-list", [korvella, "label", "list", "--json"], out("label-list")),
        ("habit-list", [korvella, "habit", "list", "--json"], out("habit-list")),
        ("calendar-blocks", [korvella, "calendar", "list", "--start", "2026-01-01", "--end", "2027-01-01", "--json"],
         out("calendar-blocks")),
        ("export", [korvella, "export", "--out", exported("export")], exported("export")),
        ("export-plaintext", [korvella, "export", "--plaintext", "--out", exported("export-plaintext")],
         exported("export-plaintext")),
    ]


def same_output(name, new, old):
    """The two builds' last outputs; an MCP answer is compared by its list_tasks result alone."""
    with open(new, "rb") as a, open(old, "rb") as b:
        new_bytes, old_bytes = a.read(), b.read()
    if name == "mcp-list-tasks":
        pick = lambda text: [row for row in text.splitlines() if row.startswith(b'{"id":1,')]  # noqa: E731
        new_bytes, old_bytes = pick(new_bytes), pick(old_bytes)
    return new_bytes == old_bytes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--old", required=True, help="folder of the old build's korvella and korvella-mcp")
    parser.add_argument("--new", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--tasks", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--only", help="comma-separated command names")
    args = parser.parse_args()
    new_dir, old_dir = os.path.abspath(args.new), os.path.abspath(args.old)

    work = tempfile.mkdtemp(prefix="korvella-builds-bench-")
    try:
        with running_simulator(log_dir=work) as sim:
            sim.configure(accessTokenTtl=7 * 24 * 3600)
            sim.create_account(EMAIL, PASSWORD)
            seed(sim, args.tasks)
            sim.add_projects(EMAIL, count=1000)
            sim.add_labels(EMAIL, [{"name": f"Label {i:04d}"} for i in range(1000)])
            sim.add_habits(EMAIL, count=300)
            sim.add_calendar_blocks(EMAIL, count=2000, count_start="2026-03-01T08:00:00Z")
            env = {"PATH": os.environ["PATH"], "HOME": work, "KORVELLA_CONFIG_DIR": os.path.join(work, "config"),
                   "KORVELLA_CREDENTIAL_STORE": "file", "KORVELLA_API_URL": sim.url, "KORVELLA_EMAIL": EMAIL,
                   "KORVELLA_DISABLE_UPDATE_NOTIFIER": "1"}
            # The MCP server logs in with the password each time it starts.
            mcp_env = dict(env, KORVELLA_PASSWORD=PASSWORD)
            login = subprocess.run([os.path.join(new_dir, "korvella"), "auth", "login"], env=mcp_env,
                                   capture_output=True, stdin=subprocess.DEVNULL, check=False)
            if login.returncode != 0:
                sys.exit(f"korvella auth login failed: {login.stderr.decode()}")
            with open(os.path.join(work, "requests.jsonl"), "w", encoding="utf-8") as f:
                f.writelines(json.dumps(r) + "\n" for r in MCP_REQUESTS)

            wanted = set(args.only.split(",")) if args.only else None
            print(f"new: {new_dir}\nold: {old_dir}\n{args.tasks} tasks", flush=True)
            for (name, new_argv, new_out), (_, old_argv, old_out) in zip(commands(new_dir, work, "new"),
                                                                          commands(old_dir, work, "old")):
                if wanted and name not in wanted:
                    continue
                run_env = mcp_env if name == "mcp-list-tasks" else env
                # An export names its file itself; the others write standard output to theirs.
                keep = lambda argv, path: None if "export" in argv else path  # noqa: E731
                for argv, path in ((new_argv, new_out), (old_argv, old_out)):
                    with open(path, "wb") as output:
                        subprocess.run(argv, env=run_env, stdout=output, stderr=subprocess.DEVNULL,
                                       stdin=subprocess.DEVNULL, check=False)
                verdict = "same output" if same_output(name, new_out, old_out) else "OUTPUT DIFFERS"
                print(f"== {name}: {verdict}", flush=True)
                compare(Command(f"new {name}", new_argv, run_env, keep(new_argv, new_out)),
                        Command(f"old {name}", old_argv, run_env, keep(old_argv, old_out)), args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
