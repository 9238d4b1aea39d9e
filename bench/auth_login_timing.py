#!/usr/bin/python3
"""What logging in and opening from cached tokens cost, next to bare Argon2id.

A password login derives two Argon2id keys from the password (the auth secret
sent to the service, then the key that unwraps the data key); opening a session
from cached tokens needs only the second. This script runs both against the
service simulator and reads its request log, whose times show where the client
spent its time between requests:

  - `korvella auth login`: wall time per run, the gap between the prelogin answer
    and the login request (the auth-secret derivation), and the time from the
    key-material answer to the exit (the unwrap);
  - a command opening from cached tokens (the session probe of the end-to-end
    tests): which requests it sends (no prelogin, no login), the time before its
    first request (no derivation there) and from the key-material answer to the
    exit (the one unwrap);
  - bare Argon2id with the same settings (libsodium through PyNaCl, the library
    the client uses), and the ratio of the login's wall time to twice that.

Usage (from the repository root, after a build):
  bench/auth_login_timing.py [--korvella build/test/korvella]
      [--probe build/test/tests/session_probe] [--runs 7] [--mem-limit BYTES] [--ops-limit N]
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
from sim_fixture import running_simulator  # noqa: E402

import nacl.pwhash  # noqa: E402

EMAIL = "bench@korvella.example"
PASSWORD = "bench correct horse battery staple"
LOGIN_PATHS = ["/api/meta/client", "/api/auth/prelogin", "/api/auth/login", "/api/account/key-material"]


def ms(seconds):
    return f"{seconds * 1000:8.1f} ms"


class BareArgon2id:
    """Times one derivation with the account's settings. Called between the runs of the
    programs, so a machine whose load changes during the bench weighs on both alike."""

    def __init__(self, mem_limit, ops_limit):
        self.mem_limit, self.ops_limit = mem_limit, ops_limit
        self.salt = os.urandom(16)
        self.times = []
        self.cpu = []
        self.derive()  # warm-up, not counted

    def derive(self):
        nacl.pwhash.argon2id.kdf(32, PASSWORD.encode(), self.salt, opslimit=self.ops_limit, memlimit=self.mem_limit)

    def measure(self):
        started, started_cpu = time.perf_counter(), time.process_time()
        self.derive()
        self.times.append(time.perf_counter() - started)
        self.cpu.append(time.process_time() - started_cpu)


class Client:
    """Runs the programs with a private configuration directory and the file store."""

    def __init__(self, sim, config_dir):
        self.sim = sim
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
        self.env.update(KORVELLA_CONFIG_DIR=config_dir, KORVELLA_CREDENTIAL_STORE="file",
                        KORVELLA_DISABLE_UPDATE_NOTIFIER="1", KORVELLA_API_URL=sim.url, KORVELLA_EMAIL=EMAIL)

    def run(self, argv, stdin_text=None, extra_env=None):
        """(wall seconds, CPU seconds, start and exit as wall-clock seconds)."""
        env = dict(self.env, **(extra_env or {}))
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.perf_counter()
        started_wall = time.time()
        r = subprocess.run(argv, input=stdin_text, env=env, capture_output=True, text=True, timeout=300,
                           stdin=None if stdin_text is not None else subprocess.DEVNULL)
        wall = time.perf_counter() - started
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if r.returncode != 0:
            raise SystemExit(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr}")
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        return wall, cpu, started_wall, started_wall + wall


def measure_login(sim, korvella, runs, bare):
    rows = []
    for _ in range(runs):
        bare.measure()
        with tempfile.TemporaryDirectory(prefix="korvella-bench-") as config:
            sim.clear_requests()
            wall, cpu, started, ended = Client(sim, config).run([korvella, "auth", "login"], PASSWORD + "\n")
            log = sim.requests()
            paths = [q["path"] for q in log]
            if paths != LOGIN_PATHS:
                raise SystemExit(f"unexpected login requests: {paths}")
            prelogin, login, material = log[1], log[2], log[3]
            rows.append({"wall": wall, "cpu": cpu, "derive": login["receivedAt"] - prelogin["answeredAt"],
                         "unwrap": ended - material["answeredAt"], "before": log[0]["receivedAt"] - started})
    return rows


def measure_startup(sim, korvella, runs):
    """`korvella --version`: loading the program and its libraries, nothing else."""
    rows = []
    with tempfile.TemporaryDirectory(prefix="korvella-bench-") as config:
        for _ in range(runs):
            wall, cpu, _, _ = Client(sim, config).run([korvella, "--version"])
            rows.append({"wall": wall, "cpu": cpu})
    return rows


def measure_cached(sim, korvella, probe, runs, bare):
    rows = []
    with tempfile.TemporaryDirectory(prefix="korvella-bench-") as config:
        client = Client(sim, config)
        client.run([korvella, "auth", "login"], PASSWORD + "\n")  # caches tokens, records the version check
        for _ in range(runs):
            bare.measure()
            sim.clear_requests()
            wall, cpu, started, ended = client.run([probe], extra_env={"KORVELLA_PASSWORD": PASSWORD})
            log = sim.requests()
            paths = [q["path"] for q in log]
            rows.append({"wall": wall, "cpu": cpu, "paths": paths, "before": log[0]["receivedAt"] - started if log else None,
                         "unwrap": ended - log[-1]["answeredAt"] if log else None})
    return rows


def median(rows, key):
    return statistics.median(r[key] for r in rows)


def least(rows, key):
    """The fastest run: on a shared machine the one least disturbed by other work."""
    return min(r[key] for r in rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--korvella", default=os.path.join(ROOT, "build", "test", "korvella"))
    parser.add_argument("--probe", default=os.path.join(ROOT, "build", "test", "tests", "session_probe"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--mem-limit", type=int, default=16 * 1024 * 1024, help="Argon2id memory, bytes")
    parser.add_argument("--ops-limit", type=int, default=2, help="Argon2id passes")
    args = parser.parse_args()
    for program in (args.korvella, args.probe):
        if shutil.which(program) is None:
            raise SystemExit(f"not found: {program} (build first, or pass --korvella / --probe)")

    bare = BareArgon2id(args.mem_limit, args.ops_limit)
    with running_simulator() as sim:
        sim.create_account(EMAIL, PASSWORD, kdfMemLimit=args.mem_limit, kdfOpsLimit=args.ops_limit)
        login = measure_login(sim, args.korvella, args.runs, bare)
        cached = measure_cached(sim, args.korvella, args.probe, args.runs, bare)
        startup = measure_startup(sim, args.korvella, args.runs)

    argon = {"median": statistics.median(bare.times), "fastest": min(bare.times)}
    argon_cpu = {"median": statistics.median(bare.cpu), "fastest": min(bare.cpu)}
    pick = {"median": median, "fastest": least}
    print(f"Argon2id settings: {args.mem_limit // 1024} KiB, {args.ops_limit} passes; "
          f"{args.runs} runs of each program, {len(bare.times)} bare derivations between them")
    print(f"{'':48}{'median':>11}{'fastest':>11}")

    def line(label, rows=None, key=None, value=None):
        cells = [value(k) if value else pick[k](rows, key) for k in ("median", "fastest")]
        print(f"{label:48}" + "".join(f"{c * 1000:8.1f} ms" if not isinstance(c, str) else f"{c:>11}"
                                      for c in cells))

    def ratio(label, rows, times, key="wall", base=argon):
        print(f"{label:48}" + "".join(f"{pick[k](rows, key) / (times * base[k]):11.2f}"
                                      for k in ("median", "fastest")))

    line("bare Argon2id (libsodium via PyNaCl)", value=lambda k: argon[k])
    line("  its CPU time", value=lambda k: argon_cpu[k])
    line("korvella --version (start-up only)", startup, "wall")
    line("  its CPU time", startup, "cpu")
    print("auth login")
    line("  wall time", login, "wall")
    line("  start to first request", login, "before")
    line("  prelogin answer to login request (derivation)", login, "derive")
    line("  key-material answer to exit (unwrap)", login, "unwrap")
    ratio("  wall / (2 x bare Argon2id)", login, 2)
    print(f"{'  (wall - start-up) / (2 x bare Argon2id)':48}"
          + "".join(f"{(pick[k](login, 'wall') - pick[k](startup, 'wall')) / (2 * argon[k]):11.2f}"
                    for k in ("median", "fastest")))
    line("  CPU time (user + system)", login, "cpu")
    ratio("  CPU / (2 x bare Argon2id CPU)", login, 2, "cpu", argon_cpu)
    print("opening from cached tokens (session probe)")
    sent = sorted({" ".join(r["paths"]) for r in cached})
    print(f"  requests per run: {sent}")
    logins = sum(p in ("/api/auth/prelogin", "/api/auth/login") for r in cached for p in r["paths"])
    print(f"  prelogin or login requests in {len(cached)} runs: {logins}")
    line("  wall time", cached, "wall")
    line("  start to first request (no derivation)", cached, "before")
    line("  key-material answer to exit (the one unwrap)", cached, "unwrap")
    ratio("  wall / (1 x bare Argon2id)", cached, 1)
    line("  CPU time (user + system)", cached, "cpu")
    ratio("  CPU / (1 x bare Argon2id CPU)", cached, 1, "cpu", argon_cpu)

if __name__ == "__main__":
    main()
