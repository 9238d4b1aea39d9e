#!/usr/bin/env bash
# Start-up cost: wall time of `korvella --version` against `curl --version` on the
# same machine, as medians of many runs (interleaved, so load changes hit both)
# and their ratio. Usage: bench/version_startup.sh [path/to/korvella] (RUNS=200).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/release/korvella}"
runs="${RUNS:-200}"
if [ ! -x "$bin" ]; then
  "$root/scripts/setup"
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLA_TESTS=OFF >/dev/null
  cmake --build "$root/build/release" --target korvella
fi
curl_bin="$(command -v curl)"
/usr/bin/python3 - "$bin" "$curl_bin" "$runs" <<'PY'
import os, statistics, sys, time

korvella, curl, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
devnull = os.open(os.devnull, os.O_WRONLY)

def once(argv):
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv} failed")
    return elapsed * 1000

ours, theirs = [], []
for argv in ([korvella, "--version"], [curl, "--version"]):
    once(argv)  # warm the page cache
for _ in range(runs):
    ours.append(once([korvella, "--version"]))
    theirs.append(once([curl, "--version"]))
m_ours, m_theirs = statistics.median(ours), statistics.median(theirs)
print(f"runs: {runs} each, interleaved")
print(f"korvella --version: median {m_ours:.2f} ms")
print(f"curl --version:     median {m_theirs:.2f} ms")
print(f"ratio korvella/curl: {m_ours / m_theirs:.2f}")
PY
