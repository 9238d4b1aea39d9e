#!/usr/bin/env bash
# Runs bench/session_bench against a fresh service simulator with one account.
# Usage: bench/run_session_bench.sh BUILD_DIR   (a build configured with -DKORVELLA_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?build directory}"
email="bench@korvella.example"
password="bench password"
log="$(mktemp)"
coproc SIM { KORVELLA_SIM_PASSWORD="$password" exec /usr/bin/python3 "$root/tests/service/simulator.py" \
  --port 0 --account "$email" 2>"$log"; }
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; rm -f "$log"' EXIT
read -r url <&"${SIM[0]}"
KORVELLA_BENCH_API_URL="$url" KORVELLA_BENCH_EMAIL="$email" KORVELLA_BENCH_PASSWORD="$password" \
  "$build/bench/session_bench" --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_report_aggregates_only=true
