#!/usr/bin/python3
"""Local search over 10,000 tasks against its yardstick: fetching every task page and opening every
task's content with bare libsodium. The search adds its session, its views and the matching; the
aim is at most 20% over the yardstick.

Starts the simulator with one account holding 10,000 tasks with content, logs `korvella` in once
(so the search runs on the cached token, as a person's second command does), builds the
yardstick, then times both whole processes, in turn, the ratio taken pair by pair:

    bench/search_timing.py <path to a Release korvella> [runs]

Build the program first:
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLA_TESTS=OFF
    cmake --build build/release --target korvella
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))

import reference_client as ref  # noqa: E402
from korvella_sim.client import SimClient  # noqa: E402
from whole_process import Command, compare  # noqa: E402

EMAIL = "bench@korvella.example"
PASSWORD = "bench password"
TASKS = 10000


def main():
    korvella = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="korvella-search-bench-")
    baseline = os.path.join(work, "task_open_baseline")
    subprocess.run(["c++", "-O2", "-std=c++20", os.path.join(ROOT, "bench", "task_open_baseline.cpp"), "-o",
                    baseline, "-lcurl", "-lsodium"], check=True)

    sim = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "service", "simulator.py"), "--port",
                            "0", "--account", EMAIL],
                           stdout=subprocess.PIPE, env=dict(os.environ, KORVELLA_SIM_PASSWORD=PASSWORD), text=True)
    try:
        base = sim.stdout.readline().strip()
        client = SimClient(base)
        # Titles of a few words, one in a hundred holding the word searched for.
        tasks = [{"content": {"title": f"{'needle' if i % 100 == 0 else 'hay'} task {i} of the week",
                              "details": "some details to open as well"}} for i in range(TASKS)]
        for start in range(0, TASKS, 1000):
            client.add_tasks(EMAIL, tasks[start:start + 1000])
        env = dict(os.environ, KORVELLA_API_URL=base, KORVELLA_CONFIG_DIR=os.path.join(work, "config"),
                   KORVELLA_CREDENTIAL_STORE="file", KORVELLA_DISABLE_UPDATE_NOTIFIER="1",
                   KORVELLA_PASSWORD=PASSWORD, HOME=work)
        subprocess.run([korvella, "auth", "login", "--email", EMAIL], input=PASSWORD + "\n", env=env, text=True,
                       check=True, capture_output=True)
        found = subprocess.run([korvella, "search", "needle", "--type", "task", "--quiet"], env=env, text=True,
                               capture_output=True, check=True)
        print(f"korvella search: {found.stdout.strip()} matches")

        token = ref.login(client, EMAIL, PASSWORD).json()["accessToken"]
        dek = ref.unwrap_dek(ref.call(client, "GET", "/api/account/key-material", token).json(), PASSWORD)
        checked = subprocess.run([baseline, base, token, dek.hex()], capture_output=True, text=True, check=True)
        print(f"yardstick: listed and opened {checked.stdout.strip()}")

        compare(Command("korvella search", [korvella, "search", "needle", "--type", "task", "--quiet"], env),
                Command("yardstick", [baseline, base, token, dek.hex()], env), runs)
    finally:
        sim.terminate()
        sim.wait()


if __name__ == "__main__":
    main()
