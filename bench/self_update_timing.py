#!/usr/bin/python3
"""What the update notice adds to a command, and what a self-update costs, against a
local release host (tests/e2e/release_server.py) on a loopback port.

  - the notice: wall time of `korvella auth status` (purely local: no account is
    configured, so it ends at once with exit code 6) with standard error on a pseudo-terminal, in four states: notice off
    (KORVELLA_DISABLE_UPDATE_NOTIFIER=1), on but not due (checked a minute ago),
    due against a host that answers at once, and due against a host that holds its
    answer back for 10 s (the check's own time limit ends it).
  - self-update: wall time and peak resident memory of `korvella self-update` that
    downloads, checks, unpacks and swaps in both programs (built from the given ones
    with their version bumped), each run into a fresh copy of the installed programs.

Usage (from the repository root, after a build; a Release build gives the figures
worth quoting):
  bench/self_update_timing.py [--bin build/release/korvella] [--mcp build/release/korvella-mcp]
                              [--runs 15]
"""
import argparse
import hashlib
import io
import json
import os
import pty
import re
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from release_server import ReleaseServer  # noqa: E402

TARGET = "x86_64-unknown-linux-gnu"


def spawn(argv, env, stderr_on_terminal):
    """Runs argv to its end; gives (seconds, peak RSS in KiB, exit code)."""
    master = None
    if stderr_on_terminal:
        master, slave = pty.openpty()
        err = slave
    else:
        err = os.open(os.devnull, os.O_WRONLY)
    devnull = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
               (os.POSIX_SPAWN_DUP2, err, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    os.close(err)
    os.close(devnull)
    if master is not None:
        while True:
            try:
                if not os.read(master, 4096):
                    break
            except OSError:
                break
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    if master is not None:
        os.close(master)
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def version_of(program):
    r = subprocess.run([program, "--version"], capture_output=True, text=True, check=True)
    return re.match(r"\S+ (\d+\.\d+\.\d+) ", r.stdout + r.stderr).group(1)


def median_ms(samples):
    return f"{statistics.median(samples) * 1000:8.1f} ms (min {min(samples) * 1000:.1f})"


def bench_notice(korvella, runs, base_env, folder):
    manifest = json.dumps({"version": "999.0.0", "artifacts": [
        {"target": TARGET, "archive": "k.tar.gz", "sha256": "0" * 64}]}).encode()
    fast, slow = ReleaseServer().start(), ReleaseServer().start()
    fast.publish("/latest/manifest.json", manifest)
    slow.publish("/latest/manifest.json", manifest, delay=10)
    config = os.path.join(folder, "config")
    check_file = os.path.join(config, "update-check.txt")
    states = {
        "notice off": ({"KORVELLA_DISABLE_UPDATE_NOTIFIER": "1"}, None),
        "on, not due": ({"KORVELLA_DOWNLOAD_BASE_URL": fast.base_url}, lambda: int(time.time()) - 60),
        "due, host answers": ({"KORVELLA_DOWNLOAD_BASE_URL": fast.base_url}, lambda: 0),
        "due, host hangs": ({"KORVELLA_DOWNLOAD_BASE_URL": slow.base_url}, lambda: 0),
    }
    try:
        print(f"update notice after `korvella auth status`, {runs} runs each (median):")
        for name, (extra, recorded) in states.items():
            samples = []
            for _ in range(runs):
                os.makedirs(config, exist_ok=True)
                if recorded:
                    with open(check_file, "w") as f:
                        f.write(str(recorded()))
                env = dict(base_env, KORVELLA_CONFIG_DIR=config, **extra)
                elapsed, _, code = spawn([korvella, "auth", "status"], env, stderr_on_terminal=True)
                if code != 6:
                    sys.exit(f"auth status exited with {code}")
                samples.append(elapsed)
            print(f"  {name:20} {median_ms(samples)}")
    finally:
        fast.stop()
        slow.stop()


def tar_gz(entries):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w:gz") as tar:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o755
            tar.addfile(info, io.BytesIO(data))
    return raw.getvalue()


def bench_self_update(korvella, mcp, runs, base_env, folder):
    current = version_of(korvella)
    major, minor, patch = current.split(".")
    newer = f"{major}.{minor}.{'9' * len(patch)}"
    programs = {"korvella": korvella, "korvella-mcp": mcp}
    bumped = {n: open(p, "rb").read().replace(current.encode(), newer.encode()) for n, p in programs.items()}
    archive = tar_gz([(f"korvella-{newer}/{n}", d) for n, d in bumped.items()])
    name = f"korvella-{newer}-{TARGET}.tar.gz"
    host = ReleaseServer().start()
    host.publish("/latest/manifest.json", json.dumps({"version": newer, "artifacts": [
        {"target": TARGET, "archive": name, "sha256": hashlib.sha256(archive).hexdigest()}]}).encode())
    host.publish(f"/latest/{name}", archive)
    unpacked = sum(len(d) for d in bumped.values())
    times, peaks = [], []
    try:
        for i in range(runs):
            prefix = os.path.join(folder, f"prefix{i}")
            os.makedirs(prefix)
            for n, p in programs.items():
                shutil.copy2(p, os.path.join(prefix, n))
            env = dict(base_env, KORVELLA_DOWNLOAD_BASE_URL=host.base_url)
            elapsed, peak, code = spawn([os.path.join(prefix, "korvella"), "self-update"], env, False)
            if code != 0 or version_of(os.path.join(prefix, "korvella-mcp")) != newer:
                sys.exit(f"self-update failed (exit code {code})")
            times.append(elapsed)
            peaks.append(peak)
            shutil.rmtree(prefix)
    finally:
        host.stop()
    print(f"self-update of a {len(archive) / 2**20:.1f} MiB archive ({unpacked / 2**20:.1f} MiB unpacked), "
          f"{runs} runs (median):")
    print(f"  wall time            {median_ms(times)}")
    print(f"  peak resident memory {statistics.median(peaks) / 1024:8.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "korvella"))
    parser.add_argument("--mcp", default=os.path.join(ROOT, "build", "release", "korvella-mcp"))
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        base_env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
        base_env.update(HOME=os.path.join(folder, "home"), KORVELLA_CREDENTIAL_STORE="file",
                        KORVELLA_CONFIG_DIR=os.path.join(folder, "config"))
        os.makedirs(base_env["HOME"])
        bench_notice(os.path.abspath(args.bin), args.runs, base_env, folder)
        bench_self_update(os.path.abspath(args.bin), os.path.abspath(args.mcp), args.runs, base_env, folder)


if __name__ == "__main__":
    main()
