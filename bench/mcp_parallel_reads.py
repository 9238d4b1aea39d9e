#!/usr/bin/python3
"""100 read calls of mixed tools on one korvella-mcp connection, against the service simulator
with an account holding some of every kind.

The calls (list_tasks, get_task, list_projects, list_labels, list_habits, list_habit_categories,
list_calendars, list_calendar_blocks, get_planning_summary, search, get_account_profile, ...)
are written at once (each request runs on its own thread; the session lock lets one at a time
reach the service) and then, on the same connection, one after another (each sent when the
previous answer arrived). Every run checks that each output line is exactly one JSON-RPC
answer, that every call is answered exactly once and without error, and that each answer under
load is byte for byte the answer the same call gets alone.

Usage (from the repository root; a Release build gives the figures worth quoting):
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release --target korvella-mcp korvella
  bench/mcp_parallel_reads.py [--mcp build/release/korvella-mcp] [--runs 7] [--calls 100]
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
from mcp_serving import EMAIL, PASSWORD, Server, initialize, line, median_ms  # noqa: E402
from sim_fixture import running_simulator  # noqa: E402

TODAY = "2026-03-13"


def seed(sim):
    """Some of every kind; answers what the calls need to name."""
    sim.configure(today=TODAY)
    labels = sim.add_labels(EMAIL, [{"name": f"Label {i}"} for i in range(10)])
    projects = sim.add_projects(EMAIL, count=10)
    project = sim.create_project(EMAIL, name="Groceries", sections=[{"name": "Dairy"}, {"name": "Bakery"}])["record"]
    tasks = sim.add_tasks(EMAIL, [
        {"projectId": project["id"] if i % 3 else projects[i % len(projects)]["id"],
         "content": {"title": f"{'Buy milk' if i % 10 == 0 else 'Task'} {i}", "details": "a few words of details"},
         "labelIds": [labels[i % len(labels)]["id"]]}
        for i in range(200)])
    [category] = sim.add_habit_categories(EMAIL, [{"name": "Health"}])
    sim.add_habits(EMAIL, [{"name": f"Habit {i}", "categoryId": category["id"]} for i in range(10)])
    sim.add_calendars(EMAIL, [{"name": "Work"}, {"name": "Home"}])
    sim.add_calendar_blocks(EMAIL, count=20, count_start=f"{TODAY}T08:00:00Z")
    return {"tasks": [t["id"] for t in tasks], "project": project["id"]}


def mixed_calls(ids, count, skip=()):
    """`count` read calls, cycling through the read tools (but those in `skip`)."""
    tools = [
        ("list_tasks", {}),
        ("get_task", {"id": ids["tasks"][0]}),
        ("list_projects", {}),
        ("list_labels", {}),
        ("list_habits", {}),
        ("list_habit_categories", {}),
        ("list_calendars", {}),
        ("list_calendar_blocks", {"start": TODAY, "end": "2026-03-20"}),
        ("get_planning_summary", {"date": TODAY}),
        ("search", {"query": "milk"}),
        ("get_account_profile", None),
        ("list_project_sections", {"project_id": ids["project"]}),
        ("get_task", {"id": ids["tasks"][-1]}),
        ("list_agents", {}),
    ]
    tools = [(name, arguments) for name, arguments in tools if name not in skip]
    calls = []
    for i in range(count):
        name, arguments = tools[i % len(tools)]
        params = {"name": name} if arguments is None else {"name": name, "arguments": arguments}
        calls.append(params)
    return calls


def request(request_id, params):
    return {"jsonrpc": "2.0", "id": request_id, "method": "tools/call", "params": params}


def answers_of(lines):
    """Each line must be one whole JSON-RPC answer: {"id", "jsonrpc", "result"} and nothing else."""
    answers = {}
    for raw in lines:
        message = json.loads(raw)  # two messages run together on a line do not parse
        assert sorted(message) == ["id", "jsonrpc", "result"], raw[:200]
        assert message["jsonrpc"] == "2.0"
        assert message["id"] not in answers, f"answered twice: {message['id']}"
        assert not message["result"].get("isError"), message
        answers[message["id"]] = message["result"]["content"][0]["text"]
    return answers


def one_run(program, env, calls):
    server = Server(program, env, line(initialize()))
    server.read_lines(1)
    server.send(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')

    start = time.perf_counter()
    server.send(b"".join(line(request(i, params)) for i, params in enumerate(calls, 1)))
    at_once = answers_of(server.raw_lines(len(calls)))
    parallel = time.perf_counter() - start
    assert sorted(at_once) == list(range(1, len(calls) + 1)), "every call answered exactly once"

    alone = {}
    start = time.perf_counter()
    for i, params in enumerate(calls, 1):
        server.send(line(request(len(calls) + i, params)))
        answer = answers_of(server.raw_lines(1))
        assert list(answer) == [len(calls) + i]
        alone[i] = answer[len(calls) + i]
    sequential = time.perf_counter() - start
    server.close()

    differing = [i for i in at_once if at_once[i] != alone[i]]
    assert not differing, f"answers under load differ from the same calls alone: {differing[:5]}"
    return parallel, sequential


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mcp", default=os.path.join(ROOT, "build", "release", "korvella-mcp"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--calls", type=int, default=100)
    parser.add_argument("--skip", action="append", default=[], metavar="TOOL",
                        help="leave this tool out of the mix (a build that does not offer it yet)")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="korvella-mcp-reads-bench-")
    try:
        with running_simulator(log_dir=work) as sim:
            sim.create_account(EMAIL, PASSWORD)
            ids = seed(sim)
            env = {"PATH": os.environ["PATH"], "HOME": work, "KORVELLA_CONFIG_DIR": os.path.join(work, "config"),
                   "KORVELLA_CREDENTIAL_STORE": "file", "KORVELLA_API_URL": sim.url, "KORVELLA_EMAIL": EMAIL,
                   "KORVELLA_PASSWORD": PASSWORD, "KORVELLA_DISABLE_UPDATE_NOTIFIER": "1"}
            calls = mixed_calls(ids, args.calls, args.skip)
            print(f"korvella-mcp: {args.mcp}")
            print(f"{args.calls} calls of {len({c['name'] for c in calls})} read tools; account: "
                  f"{len(ids['tasks'])} tasks, 11 projects, 10 labels, 10 habits, 2 calendars, 20 blocks")

            one_run(args.mcp, env, calls)  # warm-up
            pairs = [one_run(args.mcp, env, calls) for _ in range(args.runs)]
            parallel = [p for p, _ in pairs]
            sequential = [s for _, s in pairs]
            print("every run: each line one JSON-RPC answer, every call answered once, no error, "
                  "each answer equal to the same call's answer alone")
            print(f"{args.calls} calls written at once:  {median_ms(parallel)}")
            print(f"{args.calls} calls one after another: {median_ms(sequential)}")
            ratios = [p / s for p, s in pairs]
            print(f"at once / one after another: median {statistics.median(ratios):.2f} over {args.runs} runs")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
