"""The browser human check: the demand outside `auth login`, the token from the environment,
the local callback listener driven by curl, and a real headless browser."""
import json
import os
import pty
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import time

import pytest

from auth_support import EMAIL, PASSWORD, account, header, kv, paths, store  # noqa: F401

CHALLENGE = "https://challenge.korvella.example/human-check"
NO_RUNNER = ("korvella: configuration error: this API requires a one-time browser human-check for a fresh "
             "login: run `korvella auth login` interactively on this machine, then retry\n")


def test_outside_auth_login_the_demand_is_a_config_error(sim, account, kv):
    sim.demand_human_check(email=EMAIL)
    r = kv.probe("--email", EMAIL, extra_env={"KORVELLA_PASSWORD": PASSWORD})
    assert (r.returncode, r.stderr) == (6, NO_RUNNER)
    assert paths(sim.requests())[-2:] == [("GET", "/api/auth/prelogin"), ("POST", "/api/auth/login")]


def test_commands_keep_working_from_the_cache_until_it_is_refused(sim, account, kv):
    kv.login()
    sim.demand_human_check(email=EMAIL, persistent=True)
    assert kv.probe().returncode == 0
    sim.expire_tokens("all")
    r = kv.probe()
    assert (r.returncode, r.stderr) == (6, NO_RUNNER)


def test_a_403_without_a_challenge_address_is_the_service_error(sim, account, kv):
    sim.add_fault("/api/auth/login", status=403, json={"title": "Forbidden", "detail": "blocked"})
    r = kv.korvella("auth", "login", "--email", EMAIL, input=PASSWORD)
    assert r.returncode == 1
    assert r.stderr.startswith("korvella: api error 403: ")
    assert '"detail":"blocked"' in r.stderr.replace(" ", "")


def test_an_unusable_challenge_address_is_refused(sim, account, kv):
    sim.demand_human_check(email=EMAIL, challengeUrl="http://challenge.korvella.example/check")
    r = kv.korvella("auth", "login", "--email", EMAIL, input=PASSWORD)
    assert r.returncode == 6
    assert r.stderr == ("korvella: configuration error: the API asked for a browser human-check but gave an "
                        "unusable challenge address; update the CLI (`korvella self-update`) or log in from the "
                        "web app\n")


@pytest.mark.parametrize("placement", ["top", "extensions"])
def test_the_token_from_the_environment_is_sent_on_the_repeated_login(sim, account, kv, store, placement):
    sim.demand_human_check(email=EMAIL, token="env-token", placement=placement)
    r = kv.korvella("auth", "login", "--email", EMAIL, input=PASSWORD,
                    extra_env={"KORVELLA_CHALLENGE_TOKEN": "  env-token \t"})
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""  # no listener, no browser, nothing printed
    logins = sim.requests(path="/api/auth/login")
    assert [q["status"] for q in logins] == [403, 200]
    assert header(logins[0], "X-Turnstile-Token") == []
    assert header(logins[1], "X-Turnstile-Token") == ["env-token"]
    assert logins[0]["body"] == logins[1]["body"]
    assert store.get("korvella-mcp", EMAIL) == PASSWORD


def test_a_second_403_is_reported_as_that_403(sim, account, kv):
    sim.demand_human_check(email=EMAIL, token="the-right-one")
    r = kv.korvella("auth", "login", "--email", EMAIL, input=PASSWORD,
                    extra_env={"KORVELLA_CHALLENGE_TOKEN": "a-wrong-one"})
    assert r.returncode == 1
    assert r.stderr.startswith("korvella: api error 403: ")
    assert len(sim.requests(path="/api/auth/login")) == 2


def test_without_a_terminal_the_runner_names_the_address_and_the_variable(sim, account, kv):
    sim.demand_human_check(email=EMAIL, challengeUrl=CHALLENGE)
    r = kv.korvella("auth", "login", "--email", EMAIL, input=PASSWORD,
                    extra_env={"KORVELLA_CHALLENGE_TOKEN": "   "})
    assert r.returncode == 6
    assert r.stderr == (
        "korvella: configuration error: this API requires a one-time browser human-check before a fresh login, "
        "and there is no terminal here to run it. Either run `korvella auth login` interactively on this "
        f"machine, or open {CHALLENGE} in a browser, copy the code it shows, and set KORVELLA_CHALLENGE_TOKEN "
        "before retrying\n")


# ---- the interactive flow: korvella on a terminal, the callback reached by curl or a browser ----

OPENER = """#!/bin/sh
# Stands in for the desktop's opener: records how it was started, then runs the test's action.
# The here-document becomes the recorder's standard input, so the opener's own is read first.
opener_stdin="$(readlink /proc/$$/fd/0)"
OPENER_STDIN="$opener_stdin" /usr/bin/python3 - "$@" <<'PY'
import json, os, sys
with open({record!r}, "w") as f:
    json.dump({{"argv": sys.argv[1:],
               "env": sorted(k for k in os.environ if k.startswith("KORVELLA_")),
               "stdin": os.environ["OPENER_STDIN"]}}, f)
PY
{action}
"""


class InteractiveLogin:
    """`korvella auth login` with a terminal on standard input, reading its standard error."""

    def __init__(self, kv, tmp_path, action=""):
        bindir = tmp_path / "bin"
        bindir.mkdir()
        self.record = tmp_path / "opener.json"
        opener = bindir / "xdg-open"
        opener.write_text(OPENER.format(record=str(self.record), action=action))
        opener.chmod(0o755)
        env = dict(kv.env, KORVELLA_EMAIL=EMAIL, KORVELLA_PASSWORD=PASSWORD,
                   PATH=f"{bindir}:{os.environ['PATH']}")
        master, slave = pty.openpty()
        self.master = master
        self.process = subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), "auth", "login"],
                                        stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                        start_new_session=True)
        os.close(slave)
        self.stderr = b""

    def wait_for_address(self, timeout=60):
        deadline = time.monotonic() + timeout
        while b"If it does not open, visit: " not in self.stderr or not self.stderr.endswith(b"\n"):
            left = deadline - time.monotonic()
            assert left > 0, self.stderr
            ready, _, _ = select.select([self.process.stderr], [], [], left)
            if ready:
                chunk = os.read(self.process.stderr.fileno(), 4096)
                assert chunk, f"korvella ended early: {self.stderr!r}"
                self.stderr += chunk
        text = self.stderr.decode()
        return re.search(r"If it does not open, visit: (\S+)\n", text).group(1)

    def finish(self, timeout=60):
        out, err = self.process.communicate(timeout=timeout)
        self.stderr += err
        os.close(self.master)
        return self.process.returncode, out.decode(), self.stderr.decode()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def curl(url, *args, method="POST", origin="http://localhost:5173", body=None):
    """One request with curl; the status and the header lines of the answer."""
    command = ["curl", "-sS", "-i", "--max-time", "10", "-X", method, "-H", f"Origin: {origin}"]
    if body is not None:
        command += ["-H", "Content-Type: application/json", "--data-binary", body]
    r = subprocess.run(command + list(args) + [url], capture_output=True, timeout=30)
    assert r.returncode == 0, r.stderr
    head = r.stdout.decode().split("\r\n\r\n", 1)[0].split("\r\n")
    return int(head[0].split()[1]), head[1:]


@pytest.fixture
def need_curl():
    if shutil.which("curl") is None:
        pytest.skip("curl is not installed")


def test_the_callback_listener_answers_curl_and_takes_the_right_state(sim, account, kv, tmp_path, need_curl):
    challenge = CHALLENGE + "?session=abc#top"
    sim.demand_human_check(email=EMAIL, token="curl-token", challengeUrl=challenge)
    login = InteractiveLogin(kv, tmp_path)
    try:
        address = login.wait_for_address()
        assert login.stderr.decode().startswith(
            "A one-time human check is needed to log in. Opening your browser\u2026\n")
        # The parameters join the address's own query and stay before its fragment.
        m = re.fullmatch(re.escape(CHALLENGE) + r"\?session=abc&port=(\d+)&state=([A-Za-z0-9_-]{24})#top",
                         address)
        assert m, address
        port, state = m.groups()
        callback = f"http://127.0.0.1:{port}/callback"

        status, lines = curl(callback, "-H", "Access-Control-Request-Method: POST",
                             "-H", "Access-Control-Request-Private-Network: true", method="OPTIONS")
        assert status == 204
        assert lines == ["Connection: close", "Access-Control-Allow-Origin: http://localhost:5173", "Vary: Origin",
                         "Access-Control-Allow-Methods: POST, OPTIONS", "Access-Control-Allow-Headers: content-type",
                         "Access-Control-Allow-Private-Network: true", "Access-Control-Max-Age: 600"]

        # Another web page may not read the answers: its origin is not echoed.
        status, lines = curl(callback, method="OPTIONS", origin="https://evil.example")
        assert status == 204 and not any(line.startswith("Access-Control-Allow-Origin") for line in lines)

        status, lines = curl(callback, body=json.dumps({"state": "A" * 24, "token": "forged"}))
        assert status == 403
        assert "Content-Length: 0" in lines and "Access-Control-Allow-Origin: http://localhost:5173" in lines

        status, _ = curl(callback, body=json.dumps({"state": state, "token": ""}))
        assert status == 403
        status, _ = curl(callback, body="state=" + state)
        assert status == 400
        status, _ = curl(callback, method="GET")
        assert status == 404
        status, lines = curl(callback, "-H", "Content-Length: 99999", body="{}")
        assert status == 400 and not any(line.startswith("Access-Control-Allow-Origin") for line in lines)

        status, _ = curl(callback + "?from=test", body=json.dumps({"state": state, "token": "curl-token"}))
        assert status == 204
        code, out, err = login.finish()
    finally:
        login.stop()
    assert code == 0, err
    assert out.startswith(f"Logged in as {EMAIL} at ")

    logins = sim.requests(path="/api/auth/login")
    assert [q["status"] for q in logins] == [403, 200]
    assert header(logins[1], "X-Turnstile-Token") == ["curl-token"]

    opened = json.loads(login.record.read_text())
    assert opened["argv"] == [address]
    assert "KORVELLA_PASSWORD" not in opened["env"] and "KORVELLA_CHALLENGE_TOKEN" not in opened["env"]
    assert opened["stdin"] == "/dev/null"


def test_idle_connections_to_the_callback_cannot_keep_the_post_out(sim, account, kv, tmp_path, need_curl):
    sim.demand_human_check(email=EMAIL, token="held-token")
    login = InteractiveLogin(kv, tmp_path)
    idle = []
    try:
        address = login.wait_for_address()
        port, state = re.search(r"port=(\d+)&state=([A-Za-z0-9_-]{24})", address).groups()
        # Another local process opens connections and says nothing; served one at a time,
        # each would hold the callback for its whole read limit.
        for _ in range(40):
            idle.append(socket.create_connection(("127.0.0.1", int(port)), timeout=10))
        started = time.monotonic()
        status, _ = curl(f"http://127.0.0.1:{port}/callback", body=json.dumps({"state": state, "token": "held-token"}))
        assert status == 204
        assert time.monotonic() - started < 5
        code, out, err = login.finish()
    finally:
        for connection in idle:
            connection.close()
        login.stop()
    assert code == 0, err
    assert header(sim.requests(path="/api/auth/login")[-1], "X-Turnstile-Token") == ["held-token"]


CHROMIUM = "/usr/bin/chromium"
# Headless, and kept off the network: no name is resolved but the loopback address the
# page and the callback use, and none of the browser's own background traffic runs.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-domain-reliability", "--disable-default-apps", "--disable-breakpad", "--no-pings",
                  "--ignore-certificate-errors"]


def test_a_headless_browser_posts_the_token_to_the_callback(sim, account, kv, tmp_path):
    if not os.path.exists(CHROMIUM):
        pytest.skip("chromium is not installed (scripts/setup installs it)")
    page = sim.start_challenge_page()
    sim.demand_human_check(email=EMAIL, token="browser-token", challengeUrl=page["url"])
    profile = tmp_path / "chromium-profile"
    pidfile = tmp_path / "chromium.pid"
    # The page posts JSON across origins, so the browser first sends a CORS preflight
    # and posts only when the callback's answer allows the page's origin.
    flags = CHROMIUM_FLAGS + [f"--user-data-dir={profile}"]
    action = (f'setsid {CHROMIUM} {" ".join(map(shlex.quote, flags))} "$1" >{tmp_path}/chromium.log 2>&1 '
              '</dev/null &\n'
              f"echo $! > {pidfile}\n")
    login = InteractiveLogin(kv, tmp_path, action=action)
    try:
        login.wait_for_address(timeout=60)
        code, out, err = login.finish(timeout=120)
    finally:
        login.stop()
        if pidfile.exists():
            try:
                os.killpg(int(pidfile.read_text()), signal.SIGKILL)
            except ProcessLookupError:
                pass
    assert code == 0, err + (tmp_path / "chromium.log").read_text(errors="replace")
    logins = sim.requests(path="/api/auth/login")
    assert header(logins[-1], "X-Turnstile-Token") == ["browser-token"]
    deadline = time.monotonic() + 20
    while not sim.challenge_page_reports() and time.monotonic() < deadline:
        time.sleep(0.2)
    assert {"status": "204"}.items() <= sim.challenge_page_reports()[0].items()
