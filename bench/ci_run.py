#!/usr/bin/python3
"""The whole CI run (.ci/run: setup, the sanitizer build, every test through ctest) of two
commits side by side, each run on a fresh clone pinned to the same cores, A, B, A, B, ...

With --beside CPUS_B, B runs at the same time as A, on the cores CPUS_B, so that the two
share one state of the machine and the pair takes the time of one run.

Each run clones the repository at its commit into a new folder (not timed), as main's tip
there, as CI's clean clone of main is; then it times
`taskset -c CPUS .ci/run` there as one whole process (bench/whole_process.py): wall and CPU
seconds. Beside the whole it prints where the time went: the build's span (from ninja's log),
the step before the tests, and each ctest test's seconds. Without a compiler cache, as a
fresh machine builds.

    bench/ci_run.py [--cpus 0,1] [--beside 2,3] [--runs 1] [--keep] COMMIT_A COMMIT_B

A run takes 20 to 30 minutes on two cores.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from whole_process import Command, Comparison, report, run_once  # noqa: E402


def fresh_clone(commit, parent):
    folder = tempfile.mkdtemp(prefix="ci-run-", dir=parent)
    # Open to the other users that some end-to-end tests run the programs as, as a clone is.
    os.chmod(folder, 0o755)
    subprocess.run(["git", "clone", "-q", ROOT, folder], check=True)
    subprocess.run(["git", "-C", folder, "checkout", "-q", commit], check=True)
    # CI clones main at its tip: the commit is main there, so that the run checks what main's last
    # commit touched (scripts/compile_alone), not all that differs from this repository's main.
    subprocess.run(["git", "-C", folder, "update-ref", "refs/remotes/origin/main", "HEAD"], check=True)
    return folder


def build_span(folder):
    """Seconds from the first step of the build to the end of its last (ninja's log)."""
    starts, ends = [], []
    with open(os.path.join(folder, "build", "test", ".ninja_log"), encoding="utf-8") as log:
        for line in log:
            if not line.startswith("#"):
                start, end = line.split("\t")[:2]
                starts.append(int(start))
                ends.append(int(end))
    return (max(ends) - min(starts)) / 1000


def test_seconds(output):
    """{test name: seconds} from ctest's lines, and its total."""
    tests = {m.group(1): float(m.group(2))
             for m in re.finditer(r"Test +#\d+: (\S+) \.+ +Passed +([\d.]+) sec", output)}
    total = re.search(r"Total Test time \(real\) = +([\d.]+) sec", output)
    return tests, float(total.group(1)) if total else None


def one_run(label, commit, cpus, parent, keep):
    folder = fresh_clone(commit, parent)
    env = {k: v for k, v in os.environ.items() if k != "CMAKE_CXX_COMPILER_LAUNCHER"}
    output = os.path.join(folder, "ci-run.log")
    run = run_once(Command(label, ["taskset", "-c", cpus, os.path.join(folder, ".ci", "run")], env, output))
    with open(output, encoding="utf-8", errors="replace") as f:
        tests, total = test_seconds(f.read())
    build = build_span(folder)
    parts = "  ".join(f"{name} {seconds:.0f}" for name, seconds in sorted(tests.items(), key=lambda t: -t[1]))
    print(f"{label}: wall {run.wall:.0f} s, cpu {run.cpu:.0f} s; build {build:.0f} s, tests {total:.0f} s "
          f"({parts}), the rest {run.wall - build - total:.0f} s", flush=True)
    if not keep:
        shutil.rmtree(folder, ignore_errors=True)
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("commit_a")
    parser.add_argument("commit_b")
    parser.add_argument("--cpus", default="0,1", help="the cores every run is pinned to")
    parser.add_argument("--beside", help="the cores B runs on at the same time as A")
    parser.add_argument("--runs", type=int, default=1, help="pairs of runs")
    parser.add_argument("--keep", action="store_true", help="keep each run's clone and build")
    args = parser.parse_args()
    parent = tempfile.mkdtemp(prefix="ci-runs-")
    os.chmod(parent, 0o755)
    result = Comparison()
    for _ in range(args.runs):
        if args.beside:
            with concurrent.futures.ThreadPoolExecutor(2) as pool:
                a = pool.submit(one_run, f"A {args.commit_a}", args.commit_a, args.cpus, parent, args.keep)
                b = pool.submit(one_run, f"B {args.commit_b}", args.commit_b, args.beside, parent, args.keep)
                result.a.append(a.result())
                result.b.append(b.result())
        else:
            result.a.append(one_run(f"A {args.commit_a}", args.commit_a, args.cpus, parent, args.keep))
            result.b.append(one_run(f"B {args.commit_b}", args.commit_b, args.cpus, parent, args.keep))
    report(args.commit_a, args.commit_b, result)


if __name__ == "__main__":
    main()
