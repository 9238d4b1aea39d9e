#!/usr/bin/python3
"""`korvella task list --json` (and the table, `task list`) over 10,000 tasks against the least
that listing can cost.

The service simulator holds 10,000 tasks of one account, each with a sealed
title and details, so the listing takes 51 requests: 50 full pages and the empty
page after the last cursor. The floor does the same transport and the same
opening with nothing else: one curl process fetching the same 51 pages over one
keep-alive connection, then a bare libsodium program (bench/open_blobs.c)
opening the same 10,000 sealed blobs. Both are timed as whole processes, in
turn (client, floor, client, floor, ...), and the ratio is taken pair by pair.
Peak memory is each process's own high-water mark (the floor's is its largest
process), set beside the bytes of the 51 pages.

    bench/task_listing.py [--korvella build/release/korvella] [--runs 9] [--tasks 10000]
                          [--table] [--sizes 1000,10000,50000]

--table times `task list` (the table on standard output) instead of `--json`. --sizes runs
the comparison at each size in turn, each against a simulator of its own, and ends with the
CPU time per task of each size (client and floor medians), to show whether the listing stays
linear.

With --prepare-only the fixtures are made, the two commands and their
environment are printed, and the simulator keeps serving until standard input
is closed, so that any other timer can run them.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
from sim_fixture import running_simulator  # noqa: E402
import reference_client  # noqa: E402
from whole_process import Command, compare  # noqa: E402

EMAIL = "bench@korvella.example"
PASSWORD = "bench correct horse battery staple"
BATCH = 1000


def seed(sim, tasks):
    project = sim.create_project(EMAIL, name="Bench")["record"]["id"]
    for start in range(0, tasks, BATCH):
        sim.add_tasks(EMAIL, tasks=[
            {"projectId": project,
             "content": {"title": f"Task {i:05d}: call the supplier about the order",
                         "details": "Ask for the delivery date and the invoice number; note both here."}}
            for i in range(start, min(tasks, start + BATCH))])
    return project


def page_paths(sim, korvella, env):
    """The paths `task list` asks for, in order, from one run against the simulator."""
    sim.clear_requests()
    done = subprocess.run([korvella, "task", "list", "--json"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, check=False)
    if done.returncode != 0:
        sys.exit(f"korvella task list failed: {done.stderr.decode()}")
    requests = sim.requests()
    pages = [r["target"] for r in requests if r["method"] == "GET" and r["path"] == "/api/tasks/"]
    return pages, len(requests)


def fetch_pages(sim, token, paths):
    """(bytes of all pages, [(binding, sealed blob)] of every task that has content)."""
    total = 0
    blobs = []
    for path in paths:
        answer = reference_client.call(sim, "GET", path, token=token)
        if answer.status != 200:
            sys.exit(f"GET {path}: {answer.status}")
        total += len(answer.body)
        for task in answer.json():
            if task.get("encryptedContent"):
                series = task.get("recurrenceSeriesId")
                binding = f"series:{series}" if series else f"task:{task['id']}"
                blobs.append((binding, task["encryptedContent"]))
    return total, blobs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--korvella", default=os.path.join(ROOT, "build", "release", "korvella"))
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--tasks", type=int, default=10000)
    parser.add_argument("--sizes", help="comma-separated task counts, each run in turn")
    parser.add_argument("--table", action="store_true", help="time `task list` instead of `task list --json`")
    parser.add_argument("--prepare-only", action="store_true")
    args = parser.parse_args()
    args.korvella = os.path.abspath(args.korvella)
    sizes = [int(n) for n in args.sizes.split(",")] if args.sizes else [args.tasks]
    per_task = []
    for tasks in sizes:
        args.tasks = tasks
        per_task.append((tasks, run_size(args)))
    if len(per_task) > 1:
        print("cpu per task (median of the runs):")
        for tasks, (client, floor) in per_task:
            print(f"  {tasks:>7} tasks  client {client / tasks * 1e6:.1f} us  floor {floor / tasks * 1e6:.1f} us")


def run_size(args):
    """Times one size; returns the medians of the client's and the floor's CPU seconds."""
    work = tempfile.mkdtemp(prefix="korvella-listing-bench-")
    try:
        opener = os.path.join(work, "open_blobs")
        subprocess.run(["cc", "-O2", "-o", opener, os.path.join(ROOT, "bench", "open_blobs.c"), "-lsodium"],
                       check=True)
        with running_simulator(log_dir=work) as sim:
            # A long-lived access token: a refresh in the middle would add requests to one run.
            sim.configure(accessTokenTtl=7 * 24 * 3600)
            account = sim.create_account(EMAIL, PASSWORD)
            seed(sim, args.tasks)
            env = {"PATH": os.environ["PATH"], "HOME": work, "KORVELLA_CONFIG_DIR": os.path.join(work, "config"),
                   "KORVELLA_CREDENTIAL_STORE": "file", "KORVELLA_API_URL": sim.url, "KORVELLA_EMAIL": EMAIL,
                   "KORVELLA_DISABLE_UPDATE_NOTIFIER": "1"}
            login = subprocess.run([args.korvella, "auth", "login"], env=dict(env, KORVELLA_PASSWORD=PASSWORD),
                                   capture_output=True, stdin=subprocess.DEVNULL, check=False)
            if login.returncode != 0:
                sys.exit(f"korvella auth login failed: {login.stderr.decode()}")

            paths, client_requests = page_paths(sim, args.korvella, env)
            token = reference_client.login(sim, EMAIL, PASSWORD).json()["accessToken"]
            page_bytes, blobs = fetch_pages(sim, token, paths)
            with open(os.path.join(work, "blobs.txt"), "w", encoding="utf-8") as f:
                f.writelines(f"{binding} {blob}\n" for binding, blob in blobs)
            with open(os.path.join(work, "pages.conf"), "w", encoding="utf-8") as f:
                f.write(f'header = "Authorization: Bearer {token}"\nhttp1.1\nsilent\nshow-error\nfail\n')
                f.writelines(f'url = "{sim.url}{path}"\noutput = "/dev/null"\n' for path in paths)

            client = [args.korvella, "task", "list"] + ([] if args.table else ["--json"])
            floor = ["sh", "-c", f'curl -K "{work}/pages.conf" && exec "{opener}" "{account["dek"]}" '
                                 f'< "{work}/blobs.txt" >/dev/null']
            print(f"korvella: {args.korvella}")
            print(f"tasks: {args.tasks}, task page requests: {len(paths)} (all requests of the client: "
                  f"{client_requests}), sealed blobs: {len(blobs)}, "
                  f"page bytes: {page_bytes} ({page_bytes / (1 << 20):.1f} MiB)")
            if args.prepare_only:
                shown = " ".join(f"{k}={v}" for k, v in env.items() if k != "PATH")
                print(f"client: env {shown} {' '.join(client)}")
                print(f"floor:  {floor[0]} {floor[1]} '{floor[2]}'")
                print("serving until standard input closes", flush=True)
                sys.stdin.read()
                return 0.0, 0.0

            label = "client task list" + ("" if args.table else " --json")
            result = compare(Command(label, client, env), Command("floor curl + libsodium", floor), args.runs)
            client_peak = statistics.median(r.peak for r in result.a)
            print(f"client peak / page bytes: {client_peak / page_bytes:.2f}x", flush=True)
            return statistics.median(r.cpu for r in result.a), statistics.median(r.cpu for r in result.b)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
