#!/usr/bin/python3
"""What sharing a project costs against the number of its tasks.

For each task count a private project with that many tasks is seeded on the service
simulator and `korvella share project` shares it with a second account; the simulator's
request log gives the requests by endpoint and the wall time is the program's. What should
hold: the one per-task request of a first share is the owner's copy of the task's new key
(PUT /api/sharing/tasks/{id}/key, there is no batch form of it); every other request is
fixed or batched (the task keys are recovered with one read-materials request per 1,000
ids, the rows re-sealed 200 per rekey batch, all wraps in one PUT), nothing is requested
twice, and no key derivation or login happens per task.

Usage (from the repository root, after a build):
  bench/share_project_timing.py [--korvella build/test/korvella] [--counts 0,100,1000] [--runs 3]
"""
import argparse
import collections
import os
import re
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
MEMBER = "member@korvella.example"
PASSWORD = "bench correct horse battery staple"
UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")


def kind_of(request):
    """A request's method and path with its ids folded, so requests group by endpoint."""
    return f"{request['method']} {UUID.sub('{id}', request['path'])}"


def run(korvella, env, *args, stdin_text=None):
    started = time.perf_counter()
    r = subprocess.run([korvella, *args], input=stdin_text, env=env, capture_output=True, text=True, timeout=1200,
                       stdin=None if stdin_text is not None else subprocess.DEVNULL)
    if r.returncode != 0:
        raise SystemExit(f"korvella {' '.join(args)} failed ({r.returncode}): {r.stderr}")
    return time.perf_counter() - started, r.stdout


def seed_project(sim, tasks):
    project = sim.create_project(EMAIL, name="Bench")["record"]["id"]
    for start in range(0, tasks, 250):
        sim.add_tasks(EMAIL, tasks=[{"projectId": project, "content": {"title": f"Task {i}"}}
                                    for i in range(start, min(tasks, start + 250))])
    return project


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--korvella", default=os.path.join(ROOT, "build", "test", "korvella"))
    parser.add_argument("--counts", default="0,100,1000")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if shutil.which(args.korvella) is None:
        raise SystemExit(f"not found: {args.korvella} (build first, or pass --korvella)")
    counts = [int(c) for c in args.counts.split(",")]

    with running_simulator() as sim, tempfile.TemporaryDirectory(prefix="korvella-bench-") as config:
        sim.create_account(EMAIL, PASSWORD, sharingIdentity=True)
        sim.create_account(MEMBER, PASSWORD, sharingIdentity=True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
        env.update(KORVELLA_CONFIG_DIR=config, KORVELLA_CREDENTIAL_STORE="file",
                   KORVELLA_DISABLE_UPDATE_NOTIFIER="1", KORVELLA_API_URL=sim.url, KORVELLA_EMAIL=EMAIL)
        run(args.korvella, env, "auth", "login", stdin_text=PASSWORD + "\n")
        print(f"{'tasks':>6} {'requests':>9} {'per task':>9} {'repeated':>9} {'wall median':>12} {'wall fastest':>13} "
              f"{'ms/task':>8}  logins")
        baseline = None
        for count in counts:
            walls, totals, repeated, kinds = [], [], [], None
            for _ in range(args.runs):
                project = seed_project(sim, count)
                sim.clear_requests()
                wall, _ = run(args.korvella, env, "share", "project", project, MEMBER)
                log = sim.requests()
                walls.append(wall)
                totals.append(len(log))
                # A request is repeated when the same method, target and body went out twice.
                seen = collections.Counter((q["method"], q["path"], q.get("query"), q.get("body")) for q in log)
                repeated.append(sum(n - 1 for n in seen.values()))
                kinds = collections.Counter(kind_of(q) for q in log)
            logins = sum(n for k, n in kinds.items() if k.split(" ", 1)[1] in ("/api/auth/prelogin", "/api/auth/login"))
            fastest = min(walls)
            if baseline is None:
                baseline = (statistics.median(totals), fastest, count)
            extra = count - baseline[2]
            per_task = (statistics.median(totals) - baseline[0]) / extra if extra else 0.0
            ms_per_task = (fastest - baseline[1]) * 1000 / extra if extra else 0.0
            print(f"{count:6} {statistics.median(totals):9.0f} {per_task:9.2f} {max(repeated):9} "
                  f"{statistics.median(walls) * 1000:9.0f} ms {fastest * 1000:10.0f} ms {ms_per_task:8.2f}  {logins}")
        print("requests of the last run by endpoint:")
        for kind, n in sorted(kinds.items(), key=lambda item: -item[1]):
            print(f"  {n:5}  {kind}")


if __name__ == "__main__":
    main()
