#!/usr/bin/python3
"""What a large key ledger costs the owner's commands on a shared project.

The owner shares project P (two members, one revoked, so P has epochs 0 and 1) and runs
`task list --project P --json` and `task add --project P` from configuration folders that differ
only in their key ledger (advanced-key-epochs): one holding just what the commands themselves
note, and ones that hold as well the entries of other resources, 250 epochs each (an epoch has
one key, so a resource has at most 256 entries): 50,000 entries over about 200 resources, P
one of them, and 100,000 over about 400. Each folder logs in and lists P once before the runs, so P's own
keys are noted alike in all of them. The two sides of a comparison run in turn, pair by pair,
as whole processes timed by bench/whole_process.py (wall, CPU and peak memory); every add
notes the new task's key, so it writes the ledger.

What should hold: 50,000 entries cost at most 1.5 times the ledger of P alone, and 100,000 at
most twice 50,000, for both commands.

Usage (from the repository root, after a build; a Release build gives the figures worth
quoting):
  bench/key_ledger_timing.py [--bin build/release] [--runs 7] [--tasks 50]
"""
import argparse
import os
import secrets
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
from sim_fixture import running_simulator  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "bench"))
from whole_process import Command, compare  # noqa: E402

EMAIL = "bench@korvella.example"
STAYS, LEAVES = "stays@korvella.example", "leaves@korvella.example"
PASSWORD = "bench correct horse battery staple"
PER_RESOURCE = 250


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


def run(cli, env, *args):
    r = subprocess.run([cli, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"korvella {' '.join(args)} failed ({r.returncode}): {r.stderr}")
    return r.stdout


def other_resources(entries):
    """Ledger lines of other resources, PER_RESOURCE epochs each, as the commands write them."""
    lines = []
    while len(lines) < entries:
        resource = f"project:{secrets.token_hex(4)}-{secrets.token_hex(2)}-{secrets.token_hex(2)}-" \
                   f"{secrets.token_hex(2)}-{secrets.token_hex(6)}"
        for epoch in range(min(PER_RESOURCE, entries - len(lines))):
            lines.append(f"{resource} {epoch} {':'.join(secrets.token_hex(1) for _ in range(16))} seen\n")
    return lines


def folder(root, name, cli, url, project, entries):
    """A logged-in folder whose ledger holds P's keys and `entries` lines of other resources."""
    config = os.path.join(root, name)
    os.makedirs(config)
    env = environment(url, config)
    run(cli, env, "auth", "login")
    run(cli, env, "--json", "task", "list", "--project", project)
    ledger = os.path.join(config, "cli", "advanced-key-epochs")
    with open(ledger, "a", encoding="utf-8") as f:
        f.writelines(other_resources(entries - sum(1 for line in open(ledger) if not line.startswith("#"))))
    held = sum(1 for line in open(ledger) if not line.startswith("#"))
    return env, held


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--tasks", type=int, default=50, help="tasks in P")
    options = parser.parse_args()
    cli = os.path.join(options.bin, "korvella")
    root = tempfile.mkdtemp(prefix="korvella-bench-")
    try:
        with running_simulator() as sim:
            for email in (EMAIL, STAYS, LEAVES):
                sim.create_account(email, PASSWORD, sharingIdentity=True)
            project = sim.create_project(EMAIL, name="Bench")["record"]["id"]
            sim.add_tasks(EMAIL, [{"projectId": project, "content": {"title": f"Task {i}"}}
                                  for i in range(options.tasks)])
            owner = environment(sim.url, os.path.join(root, "owner"))
            run(cli, owner, "auth", "login")
            for member in (STAYS, LEAVES):
                run(cli, owner, "share", "project", project, member)
            leaves = [g for g in sim.project(project)["grants"] if g["memberId"] == sim.account(LEAVES)["userId"]]
            run(cli, owner, "--yes", "share", "revoke", leaves[0]["id"])

            folders = {}
            for name, entries in (("P alone", 0), ("50,000", 50_000), ("100,000", 100_000)):
                env, held = folder(root, name.replace(",", "").replace(" ", "-"), cli, sim.url, project, entries)
                folders[name] = env
                print(f"ledger {name}: {held} entries")
            title = os.path.join(root, "title.txt")
            with open(title, "w", encoding="utf-8") as f:
                f.write("Added by the benchmark\n")
            print(f"P has {options.tasks} tasks and epochs {sim.project(project)['epochs']}; binaries from "
                  f"{options.bin}")
            commands = {
                "task list": [cli, "--json", "task", "list", "--project", project],
                "task add": [cli, "--content-file", title, "task", "add", "--project", project],
            }
            for label, argv in commands.items():
                for a, b, target in (("50,000", "P alone", 1.5), ("100,000", "50,000", 2.0)):
                    print(f"\n{label} --project P, ledger of {a} entries (A) against {b} (B); target A/B <= "
                          f"{target}")
                    compare(Command(f"{label}, {a}", argv, folders[a]), Command(f"{label}, {b}", argv, folders[b]),
                            options.runs)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
