"""Times whole processes, start-up and set-up included, two commands in turn.

Each command first runs uncounted (once by default) to warm caches, then the two run in
pairs (A, B, A, B, ...) so that a drift in the machine's speed touches both sides alike,
and the ratio A/B is taken within each pair. A run's wall time is a monotonic clock read
just before the start and just after the child is reaped; its CPU time (user + system) and
its peak memory come from the kernel's accounting of the reaped child, which covers the
descendants it waited for (peak is the largest of those processes, not their sum).

The kernel charges a process at exec with the peak of the memory it replaced, so a child
started straight from a large benchmark script would read at least the script's own peak.
Each run is therefore started by a small launcher process (Python without site packages),
and the launcher's own peak, a few MiB, is the least a peak can read; it is printed.

Commands are argv lists, run without a shell, with their own environment. Standard input
is empty; standard output goes to /dev/null unless the command names a file to keep it in.
A run that exits non-zero ends the benchmark with its standard error shown, so a broken
setup is never timed as if it were work.
"""
import marshal
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

# Reads (executable, argv, env) from the request pipe, runs it, and writes back the wait
# status, wall seconds, the child's rusage and its own peak. It imports nothing beyond
# built-in modules so that its peak stays small.
_LAUNCHER = """
import marshal, os, time
request, result = int(os.environ["REQUEST"]), int(os.environ["RESULT"])
os.set_inheritable(request, False)
os.set_inheritable(result, False)
chunks = []
while chunk := os.read(request, 1 << 16):
    chunks.append(chunk)
executable, argv, env = marshal.loads(b"".join(chunks))
with open("/proc/self/status") as lines:
    own_peak = next(int(line.split()[1]) for line in lines if line.startswith("VmHWM:"))
start = time.perf_counter()
pid = os.posix_spawn(executable, argv, env)
_, status, usage = os.wait4(pid, 0)
wall = time.perf_counter() - start
os.write(result, marshal.dumps((status, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, own_peak)))
"""


@dataclass
class Command:
    label: str
    argv: list
    env: dict = None
    # A file for standard output, rewritten by every run (so it holds the last run's output),
    # as a user's redirection would write it; None sends it to /dev/null.
    output: str = None


@dataclass
class Run:
    wall: float  # seconds
    cpu: float  # user + system seconds
    peak: int  # bytes
    floor: int  # bytes: the launcher's own peak, the least peak can read


@dataclass
class Comparison:
    a: list = field(default_factory=list)  # [Run] of command A, pair by pair
    b: list = field(default_factory=list)

    def wall_ratios(self):
        return [x.wall / y.wall for x, y in zip(self.a, self.b)]

    def cpu_ratios(self):
        # A command that finished within one clock tick reads 0 CPU seconds; no ratio for that pair.
        return [x.cpu / y.cpu for x, y in zip(self.a, self.b) if y.cpu > 0]


def run_once(command):
    """One whole run of the command; exits the benchmark if it fails."""
    env = dict(os.environ if command.env is None else command.env)
    # Looked up in the command's own PATH, as a shell started with that environment would.
    executable = shutil.which(command.argv[0], path=env.get("PATH", os.defpath))
    if executable is None:
        sys.exit(f"{command.label} cannot start: {command.argv[0]} not found")
    request_read, request_write = os.pipe()
    result_read, result_write = os.pipe()
    with tempfile.TemporaryFile() as stderr:
        stdout = open(command.output, "wb") if command.output else subprocess.DEVNULL
        try:
            launcher = subprocess.Popen(
                [sys.executable, "-I", "-S", "-c", _LAUNCHER], stdin=subprocess.DEVNULL, stdout=stdout,
                stderr=stderr, pass_fds=(request_read, result_write),
                env={"REQUEST": str(request_read), "RESULT": str(result_write)})
        finally:
            os.close(request_read)
            os.close(result_write)
            if command.output:
                stdout.close()
        with open(request_write, "wb") as request:
            request.write(marshal.dumps((executable, list(command.argv), env)))
        with open(result_read, "rb") as result:
            answer = result.read()
        launcher.wait()
        stderr.seek(0)
        errors = stderr.read().decode(errors="replace")
    if launcher.returncode != 0 or not answer:
        sys.exit(f"{command.label} cannot start: {' '.join(command.argv)}\n{errors}")
    status, wall, cpu, peak, floor = marshal.loads(answer)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        reason = f"killed by signal {-code}" if code < 0 else f"exit {code}"
        sys.exit(f"{command.label} failed ({reason}): {' '.join(command.argv)}\n{errors}")
    # Both peaks are in kilobytes on Linux.
    return Run(wall=wall, cpu=cpu, peak=peak * 1024, floor=floor * 1024)


def spread(values, scale=1.0, digits=1, unit=""):
    """'median (min, max)' of the values, each times scale."""
    if not values:
        return "n/a"
    return (f"{statistics.median(values) * scale:.{digits}f}{unit} "
            f"({min(values) * scale:.{digits}f}, {max(values) * scale:.{digits}f})")


def compare(a, b, runs, warmup=1):
    """Runs A and B in turn, prints the figures of each and their ratio; returns them."""
    for _ in range(warmup):
        run_once(a)
        run_once(b)
    result = Comparison()
    for _ in range(runs):
        result.a.append(run_once(a))
        result.b.append(run_once(b))
    report(a.label, b.label, result)
    return result


def report(label_a, label_b, result):
    ratio_label = "ratio A/B, pair by pair"
    width = max(len(label_a), len(label_b), len(ratio_label))
    pairs = len(result.a)
    print(f"{pairs} pair{'' if pairs == 1 else 's'} of runs, each figure the median (min, max):")
    for name, label, runs in (("A", label_a, result.a), ("B", label_b, result.b)):
        print(f"  {name} {label:<{width}}  wall {spread([r.wall for r in runs], 1000, unit=' ms')}"
              f"  cpu {spread([r.cpu for r in runs], 1000, unit=' ms')}"
              f"  peak {spread([r.peak for r in runs], 1 / (1 << 20), unit=' MiB')}")
    print(f"    {ratio_label:<{width}}  wall {spread(result.wall_ratios(), digits=2, unit='x')}"
          f"  cpu {spread(result.cpu_ratios(), digits=2, unit='x')}")
    floor = max(r.floor for r in result.a + result.b)
    print(f"    (a peak cannot read below {floor / (1 << 20):.1f} MiB, the launcher's own)", flush=True)
