#!/usr/bin/python3
"""What an organization key rotation costs against the number of organization projects.

For each project count an organization is seeded on the service simulator (the account
its only admin, every project with a member who keeps access), and `korvella org
rotate-key --yes` is run against it a few times on fresh organizations. The simulator's
request log gives the requests by kind; the wall time is the program's. What should hold:
the requests grow by the same few per project, the fixed part (session opening, the one
Argon2id unwrap of the data key, the rotate request, the new recovery phrase's Argon2id
derivation) does not grow, and no project asks for a login or a key derivation of its own.

Usage (from the repository root, after a build):
  bench/org_rotation_timing.py [--korvella build/test/korvella] [--counts 0,10,25,50] [--runs 3]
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


def kind_of(path):
    """A request path with its ids folded, so requests group by endpoint."""
    return UUID.sub("{id}", path)


def run(korvella, env, *args, stdin_text=None):
    started = time.perf_counter()
    r = subprocess.run([korvella, *args], input=stdin_text, env=env, capture_output=True, text=True, timeout=600,
                       stdin=None if stdin_text is not None else subprocess.DEVNULL)
    if r.returncode != 0:
        raise SystemExit(f"korvella {' '.join(args)} failed ({r.returncode}): {r.stderr}")
    return time.perf_counter() - started, r.stdout


def seed_org(sim, projects):
    org = sim.create_org(EMAIL, name="Bench", members=[MEMBER])["record"]["id"]
    for i in range(projects):
        sim.create_org_project(org, name=f"Project {i}", members=[{"email": MEMBER, "role": "editor"}])
    return org


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--korvella", default=os.path.join(ROOT, "build", "test", "korvella"))
    parser.add_argument("--counts", default="0,1,10,25,50")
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
        print(f"{'projects':>8} {'requests':>9} {'per project':>12} {'wall median':>12} {'wall fastest':>13} "
              f"{'ms/project':>11}  logins/derivations")
        baseline = None
        for count in counts:
            walls, totals, kinds = [], [], None
            for _ in range(args.runs):
                org = seed_org(sim, count)
                sim.clear_requests()
                wall, _ = run(args.korvella, env, "org", "rotate-key", org, "--yes")
                log = sim.requests()
                walls.append(wall)
                totals.append(len(log))
                kinds = collections.Counter(kind_of(q["path"]) for q in log)
            logins = sum(kinds[k] for k in ("/api/auth/prelogin", "/api/auth/login", "/api/account/key-material"))
            fastest = min(walls)
            if baseline is None:
                baseline = (statistics.median(totals), fastest, count)
            extra = count - baseline[2]
            per_project = (statistics.median(totals) - baseline[0]) / extra if extra else 0.0
            ms_per_project = (fastest - baseline[1]) * 1000 / extra if extra else 0.0
            print(f"{count:8} {statistics.median(totals):9.0f} {per_project:12.1f} "
                  f"{statistics.median(walls) * 1000:9.0f} ms {fastest * 1000:10.0f} ms {ms_per_project:11.1f}  "
                  f"{logins}")
        print("requests of the last run by endpoint:")
        for path, n in sorted(kinds.items(), key=lambda item: -item[1]):
            print(f"  {n:5}  {path}")


if __name__ == "__main__":
    main()
