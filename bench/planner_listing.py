#!/usr/bin/python3
"""The habit listing and the calendar block listing with 1,000 items each: the whole
`korvella habit list --json` and `korvella calendar list --json` against their floor,
curl fetching the key material and the listing over one connection plus a bare libsodium
program (bench/planner_listing_floor.c) that derives the password key, unwraps the data
key and opens every item. Both sides are timed as whole processes, in turn, the ratio taken
pair by pair.

    bench/planner_listing.py <path to korvella> [runs]

Build korvella for measuring without the sanitizers:
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLA_TESTS=OFF
    cmake --build build/release --target korvella
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "service"))

import reference_client  # noqa: E402
from whole_process import Command, compare  # noqa: E402
from korvella_sim.client import SimClient  # noqa: E402

EMAIL = "bench@korvella.example"
PASSWORD = "bench password"
MONDAY = "2026-06-08"
ITEMS = 1000


def main():
    korvella = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    work = tempfile.mkdtemp(prefix="korvella-planner-bench-")
    floor = os.path.join(work, "planner_listing_floor")
    subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "planner_listing_floor.c"), "-lsodium"], check=True)

    simulator = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "..", "tests", "service", "simulator.py"),
                                  "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        url = simulator.stdout.readline().strip()
        sim = SimClient(url)
        sim.create_account(EMAIL, PASSWORD)
        sim.configure(today=MONDAY, accessTokenTtl=86400)
        sim.add_habits(EMAIL, count=ITEMS)
        # One-hour blocks back to back: 1,000 of them fill the first 42 days.
        sim.add_calendar_blocks(EMAIL, count=ITEMS, count_start=f"{MONDAY}T00:00:00Z")

        env = dict(os.environ, KORVELLA_CONFIG_DIR=os.path.join(work, "config"), KORVELLA_CREDENTIAL_STORE="file",
                   KORVELLA_DISABLE_UPDATE_NOTIFIER="1", KORVELLA_API_URL=url, KORVELLA_EMAIL=EMAIL,
                   KORVELLA_PASSWORD=PASSWORD, HOME=work)
        subprocess.run([korvella, "auth", "login"], env=env, check=True, capture_output=True)
        token = reference_client.login(sim, EMAIL, PASSWORD).json()["accessToken"]

        listings = [
            ("habit list", ["habit", "list", "--json"], "/api/habits/", "habit"),
            ("calendar list", ["calendar", "list", "--json", "--start", MONDAY, "--end", "2026-07-31"],
             f"/api/calendar/blocks?start={MONDAY}&end=2026-07-31", "calendarblock"),
        ]
        for name, args, path, kind in listings:
            shown = subprocess.run([korvella, *args], env=env, check=True, capture_output=True, text=True).stdout
            views = json.loads(shown)
            opened = [v for v in views if "__undecryptable" not in v and (v.get("name") or v.get("title"))]
            assert len(opened) == len(views) == ITEMS, f"{name} did not open {ITEMS} items"
            material, listing = os.path.join(work, "material.json"), os.path.join(work, "listing.json")
            fetch = (f"curl -sf -H {shlex.quote('Authorization: Bearer ' + token)} "
                     f"{url}/api/account/key-material -o {material} {shlex.quote(url + path)} -o {listing}")
            floor_command = f"{fetch} && {floor} {shlex.quote(PASSWORD)} {material} {listing} {kind}"
            check = subprocess.run(["sh", "-c", floor_command], capture_output=True, text=True)
            assert check.stdout == f"{ITEMS} opened\n", (check.returncode, check.stdout, check.stderr)
            print(f"== korvella {name}: {ITEMS} items, against curl + libsodium", flush=True)
            compare(Command(f"korvella {name}", [korvella, *args], env),
                    Command("curl + libsodium", ["sh", "-c", floor_command], env), runs, warmup=2)
    finally:
        simulator.terminate()
        simulator.wait()


if __name__ == "__main__":
    main()
