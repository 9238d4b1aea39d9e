#!/usr/bin/python3
"""`korvella export` of an account of 10,000 sealed tasks, ciphertext and plaintext, beside
`korvella task list --json` of the same tasks: wall time and peak memory of whole processes.

The export reads what the listing reads (every task page) and more (projects, labels, habits,
calendars), then writes one document to a file; the listing is its yardstick. The export is
written as it is serialized, so its peak should stay near the listing's rather than hold the
document twice. Both are timed as whole processes, in turn, the ratio taken pair by pair:

    bench/export_timing.py [--korvella build/release/korvella] [--runs 7] [--tasks 10000]
"""
import argparse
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--korvella", default=os.path.join(ROOT, "build", "release", "korvella"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--tasks", type=int, default=10000)
    args = parser.parse_args()
    korvella = os.path.abspath(args.korvella)

    work = tempfile.mkdtemp(prefix="korvella-export-bench-")
    try:
        with running_simulator(log_dir=work) as sim:
            sim.configure(accessTokenTtl=7 * 24 * 3600)
            sim.create_account(EMAIL, PASSWORD)
            seed(sim, args.tasks)
            env = dict(os.environ, HOME=work, KORVELLA_CONFIG_DIR=os.path.join(work, "config"),
                       KORVELLA_CREDENTIAL_STORE="file", KORVELLA_API_URL=sim.url, KORVELLA_EMAIL=EMAIL,
                       KORVELLA_DISABLE_UPDATE_NOTIFIER="1")
            login = subprocess.run([korvella, "auth", "login"], env=dict(env, KORVELLA_PASSWORD=PASSWORD),
                                   capture_output=True, stdin=subprocess.DEVNULL, check=False)
            if login.returncode != 0:
                sys.exit(f"korvella auth login failed: {login.stderr.decode()}")
            out = os.path.join(work, "export.json")
            listing = Command("korvella task list --json", [korvella, "task", "list", "--json"], env)
            for flags in ([], ["--plaintext"]):
                command = [korvella, "export", "--out", out, *flags]
                subprocess.run(command, env=env, check=True, capture_output=True)
                print(f"== korvella export {' '.join(flags)}: {os.path.getsize(out)} bytes written", flush=True)
                compare(Command(f"korvella export {' '.join(flags)}".rstrip(), command, env), listing, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
