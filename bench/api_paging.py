#!/usr/bin/python3
"""A 50-page task listing: the API client against curl, over one keep-alive connection each.

Serves 50 pages of tasks (49 of 200, a last one of 100) from a local HTTP/1.1 server that counts the TCP
connections it accepts, then runs, several times each, the client's listing
(bench program api_paging_bench) and one curl process fetching the same 50
addresses. Prints the connections each used and the median wall times, both
measured as whole processes, and their ratio; then the same without process
start-up (the client's own timing of its listing against curl's summed
per-transfer times).

    bench/api_paging.py <path to api_paging_bench> [rounds]
"""
import http.server
import json
import statistics
import subprocess
import sys
import threading
import time

PAGES = 50
PAGE_SIZE = 200
CONTRACT = "task-id-v1"
FIRST = "/api/tasks/?include=all&limit=200&paginationOrder=id"


def page_path(n):
    return FIRST if n == 0 else f"{FIRST}&cursor=c{n}"


def page_size(n):
    # The last page is short: a full page without a cursor is refused by the client.
    return PAGE_SIZE if n + 1 < PAGES else PAGE_SIZE // 2


def page_body(n):
    tasks = [{"id": f"00000000-0000-7000-8000-{n:06d}{i:06d}", "isCompleted": False,
              "createdAt": f"2025-01-01T00:{n % 60:02d}:{i % 60:02d}Z", "encryptedContent": "A" * 120,
              "projectId": None, "labels": []} for i in range(page_size(n))]
    return json.dumps(tasks).encode()


PAGE_BODIES = {page_path(n): (page_body(n), n) for n in range(PAGES)}


class Counts:
    lock = threading.Lock()
    connections = 0
    requests = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in two writes; with Nagle's algorithm the body would
    # wait for the client's delayed acknowledgement (about 40 ms a page), and the
    # listing would measure that wait rather than either client.
    disable_nagle_algorithm = True

    def setup(self):
        super().setup()
        with Counts.lock:
            Counts.connections += 1

    def do_GET(self):
        with Counts.lock:
            Counts.requests += 1
        found = PAGE_BODIES.get(self.path)
        if found is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body, n = found
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("x-korvella-pagination-contract", CONTRACT)
        if n + 1 < PAGES:
            self.send_header("x-next-cursor", f"c{n + 1}")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def timed(argv):
    with Counts.lock:
        Counts.connections = Counts.requests = 0
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed: {done.stderr.decode()}")
    with Counts.lock:
        return elapsed, Counts.connections, Counts.requests, done.stdout.decode()


def main():
    bench = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    curl = ["curl", "--silent", "--show-error", "--fail", "--http1.1", "-H", "Authorization: Bearer bench-token",
            "-w", "%{time_total}\n"]
    for n in range(PAGES):
        curl += ["-o", "/dev/null", base + page_path(n)]

    results = {"client": [], "curl": []}
    for _ in range(rounds):
        for name, argv in (("client", [bench, base]), ("curl", curl)):
            results[name].append(timed(argv))
    server.shutdown()

    def summary(name):
        runs = results[name]
        conns = sorted({r[1] for r in runs})
        reqs = sorted({r[2] for r in runs})
        median = statistics.median(r[0] for r in runs)
        print(f"{name:7s} median {median * 1000:7.1f} ms  connections per listing {conns}  requests {reqs}")
        return median

    client, reference = summary("client"), summary("curl")
    tasks = results["client"][0][3].split()[0]
    print(f"tasks listed by the client: {tasks}")
    print(f"ratio client/curl, whole processes: {client / reference:.2f}x")
    # Without process start-up: the client's own timing of its listing (client made,
    # pages read and decoded, tasks sorted) against the sum of curl's per-transfer times.
    listing = statistics.median(int(r[3].split()[1]) / 1e6 for r in results["client"])
    transfers = statistics.median(sum(float(t) for t in r[3].split()) for r in results["curl"])
    print(f"listing {listing * 1000:.1f} ms, curl transfers {transfers * 1000:.1f} ms (medians); "
          f"ratio {listing / transfers:.2f}x")


if __name__ == "__main__":
    main()
