#!/usr/bin/python3
"""`project list` and `label list` with 1,000 items against the floor of the same answer.

Seeds 1,000 projects and 1,000 personal labels on the service simulator and times, as whole
processes (pairs of runs in turn, the ratio taken pair by pair), the program's
listing against its floor: one curl process fetching the account's key material and the
listing over one connection, piped into a small program that does with bare libsodium what
any client must to show those names (Argon2id at the account's parameters, the data key
unwrapped, every blob opened under its binding). The program also opens its session with
the password, so both sides pay the one key derivation.

Measure a Release build (the test build carries the sanitizers):
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLA_TESTS=OFF
  cmake --build build/release --target korvella
  bench/name_listing_timing.py [--korvella build/release/korvella] [--items 1000] [--runs 10]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
from sim_fixture import running_simulator  # noqa: E402
from task_support import PASSWORD, Member  # noqa: E402
from whole_process import Command, compare  # noqa: E402

EMAIL = "bench@korvella.example"


def build_floor(directory):
    program = os.path.join(directory, "name_listing_floor")
    subprocess.run(["cc", "-O2", "-o", program, os.path.join(ROOT, "bench", "name_listing_floor.c"), "-lsodium"],
                   check=True)
    return program


def check(korvella, env, args, floor_command, items):
    """One run of each side, so a wrong setup fails loudly instead of timing an error."""
    listed = subprocess.run([korvella, "--quiet", *args], env=env, capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=300)
    if listed.returncode != 0 or int(listed.stdout) < items:
        raise SystemExit(f"korvella {' '.join(args)} failed ({listed.returncode}): {listed.stdout}{listed.stderr}")
    floor = subprocess.run(floor_command, capture_output=True, text=True, timeout=300)
    if floor.returncode != 0 or int(floor.stdout.split()[0]) < items:
        raise SystemExit(f"floor failed ({floor.returncode}): {floor.stdout}{floor.stderr}")
    return int(listed.stdout), floor.stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--korvella", default=os.path.join(ROOT, "build", "release", "korvella"))
    parser.add_argument("--items", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    for tool in (args.korvella, "curl", "cc"):
        if shutil.which(tool) is None:
            raise SystemExit(f"not found: {tool}")

    with running_simulator() as sim, tempfile.TemporaryDirectory(prefix="korvella-bench-") as scratch:
        member = Member(sim, EMAIL, identity=False)
        sim.add_projects(EMAIL, count=args.items)
        sim.add_labels(EMAIL, [{"name": f"Label {i:04d}"} for i in range(args.items)])
        floor = build_floor(scratch)
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
        env.update(KORVELLA_CONFIG_DIR=os.path.join(scratch, "config"), KORVELLA_CREDENTIAL_STORE="file",
                   KORVELLA_DISABLE_UPDATE_NOTIFIER="1", KORVELLA_API_URL=sim.url, KORVELLA_EMAIL=EMAIL,
                   KORVELLA_PASSWORD=PASSWORD)
        subprocess.run([args.korvella, "auth", "login"], env=env, input=PASSWORD + "\n", text=True, check=True,
                       capture_output=True)

        for kind, words, path in (("project", ["project", "list"], "/api/projects/"),
                                  ("label", ["label", "list"], "/api/labels/")):
            fetch = (f"curl -s -H 'Authorization: Bearer {member.token}' {sim.url}/api/account/key-material "
                     f"{sim.url}{path} | {floor} {kind} '{PASSWORD}'")
            sim.clear_requests()
            rows, opened = check(args.korvella, env, words, ["sh", "-c", fetch], args.items)
            sent = [f"{r['method']} {r['path']}" for r in sim.requests()]
            print(f"== korvella {' '.join(words)}: {rows} rows; floor: {opened}; the program's requests and the "
                  f"floor's: {sent}", flush=True)
            # Rows go to a file, as a user's redirection would.
            out = os.path.join(scratch, f"{kind}.out")
            compare(Command(f"korvella {' '.join(words)}", [args.korvella, *words], env, output=out),
                    Command("curl + libsodium", ["sh", "-c", fetch], env), args.runs)


if __name__ == "__main__":
    main()
