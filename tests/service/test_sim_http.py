"""The simulator's HTTP behaviour: keep-alive, routing, the request log, faults, the program."""
import email.utils
import http.client
import json
import os
import socket
import subprocess
import sys
import threading
import time

import pytest

from reference_client import call, login
from sim_fixture import SIMULATOR, running_simulator

META = "/api/meta/client"


def persistent(sim):
    return http.client.HTTPConnection(sim.host, sim.port, timeout=10)


def get(conn, path, headers=None):
    conn.request("GET", path, headers=headers or {})
    answer = conn.getresponse()
    return answer.status, answer.read()


def closing_get_meta(sim):
    """Head and body of one raw GET of the meta endpoint that asks the server to close."""
    with socket.create_connection((sim.host, sim.port), timeout=5) as s:
        s.sendall(b"GET /api/meta/client HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        data = b""
        while chunk := s.recv(4096):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return head, body


def test_keep_alive_serves_many_requests_on_one_connection(sim):
    conn = persistent(sim)
    try:
        for _ in range(5):
            assert get(conn, META)[0] == 200
        assert get(conn, "/api/nowhere")[0] == 404  # an error answer keeps the connection too
        assert get(conn, META)[0] == 200
    finally:
        conn.close()
    assert sim.connections()["api"] == 1
    assert len({r["connection"] for r in sim.requests()}) == 1


def test_separate_connections_are_counted_apart_from_control_calls(sim):
    for _ in range(3):
        assert call(sim, "GET", META).status == 200
    counts = sim.connections()
    assert counts["api"] == 3
    assert counts["accepted"] > 3  # the control calls opened connections of their own


def test_a_request_body_is_read_whole_so_the_next_request_parses(sim):
    conn = persistent(sim)
    try:
        conn.request("POST", "/api/auth/refresh", body=b'{"refreshToken":"x"}',
                     headers={"Content-Type": "application/json"})
        first = conn.getresponse()
        first.read()
        conn.request("POST", "/api/auth/refresh", body=iter([b'{"refreshToken"', b':"y"}']),
                     headers={"Content-Type": "application/json"}, encode_chunked=True)
        second = conn.getresponse()
        second.read()
        assert (first.status, second.status) == (401, 401)
    finally:
        conn.close()
    bodies = [r["body"] for r in sim.requests(path="/api/auth/refresh")]
    assert bodies == ['{"refreshToken":"x"}', '{"refreshToken":"y"}']


def test_connection_close_is_honoured(sim):
    head, body = closing_get_meta(sim)
    assert b"Connection: close" in head and json.loads(body)["minimum"] == "0.0.0"


@pytest.mark.parametrize("method,path,status", [
    ("GET", "/api/nowhere", 404),
    ("GET", "/api/tasks", 404),  # paths match exactly, trailing slash included
    ("DELETE", "/api/auth/login", 405),
    ("POST", "/api/meta/client", 405),
])
def test_unknown_paths_and_methods(sim, method, path, status):
    answer = call(sim, method, path)
    assert answer.status == status
    assert answer.header("Content-Type") == "application/problem+json"
    assert answer.json()["status"] == status
    if status == 405:
        assert answer.header("Allow")


@pytest.mark.parametrize("content_type,body,status", [
    ("text/plain", b'{"email":"a","authSecret":"b"}', 415),
    (None, b'{"email":"a","authSecret":"b"}', 415),
    ("application/json", b'{"email":', 400),
    ("application/json", b'["a","b"]', 400),
    ("application/json; charset=utf-8", b'{"email":"a"}', 400),
    ("application/json", b'{"email":"a","authSecret":7}', 400),
])
def test_json_bodies_are_checked(sim, content_type, body, status):
    headers = {"Content-Type": content_type} if content_type else {}
    assert sim.raw("POST", "/api/auth/login", body, headers)[0] == status


def test_the_log_records_method_target_headers_and_body(sim):
    conn = persistent(sim)
    try:
        conn.putrequest("POST", "/api/auth/login?x=1%202", skip_accept_encoding=True)
        body = b'{"email":"a@b","authSecret":"s"}'
        for name, value in (("Content-Type", "application/json"), ("X-Turnstile-Token", "t1"),
                            ("X-Turnstile-Token", "t2"), ("Content-Length", str(len(body)))):
            conn.putheader(name, value)
        conn.endheaders(body)
        conn.getresponse().read()
    finally:
        conn.close()
    sim.control("GET", "/health")  # control calls stay out of the log
    [entry] = sim.requests()
    assert (entry["method"], entry["target"], entry["path"], entry["query"]) == \
        ("POST", "/api/auth/login?x=1%202", "/api/auth/login", "x=1%202")
    assert [v for k, v in entry["headers"] if k == "X-Turnstile-Token"] == ["t1", "t2"]
    assert entry["body"] == body.decode() and entry["status"] == 401


def test_the_log_keeps_binary_bodies_and_filters(sim):
    sim.raw("PUT", "/api/sharing/keys", b"\xff\x00", {"Content-Type": "application/octet-stream"})
    call(sim, "GET", META)
    call(sim, "GET", META)
    [binary] = sim.requests(method="PUT")
    assert binary["body"] is None and binary["bodyBase64"] == "/wA="
    metas = sim.requests(path=META)
    assert len(metas) == 2
    assert sim.requests(since=metas[0]["seq"]) == [metas[1]]
    sim.clear_requests()
    assert sim.requests() == []


def test_a_canned_fault_answers_once_then_the_endpoint_answers(sim):
    sim.add_fault(META, status=503, json={"why": "maintenance"}, headers={"X-Extra": "1"})
    first = call(sim, "GET", META)
    assert (first.status, first.json(), first.header("X-Extra")) == (503, {"why": "maintenance"}, "1")
    assert first.header("Content-Type").startswith("application/json")
    assert call(sim, "GET", META).status == 200
    assert [r["fault"] is not None for r in sim.requests()] == [True, False]


def test_a_fault_can_let_the_first_matching_requests_through(sim):
    sim.add_fault(META, method="GET", status=500, after=2)
    assert [call(sim, "GET", META).status for _ in range(4)] == [200, 200, 500, 200]
    assert sim.faults() == []


def test_faults_are_consumed_in_order_and_can_repeat(sim):
    sim.add_fault(META, status=429, times=2, body="slow down")
    sim.add_fault(META, status=500, body="boom")
    answers = [call(sim, "GET", META) for _ in range(4)]
    assert [a.status for a in answers] == [429, 429, 500, 200]
    assert answers[0].body == b"slow down" and answers[0].header("Content-Type").startswith("text/plain")
    assert sim.faults() == []


@pytest.mark.parametrize("value,expected", [(3, "3"), ("+7", "+7"), ("soon", "soon")])
def test_retry_after_is_sent_as_given(sim, value, expected):
    sim.add_fault(META, status=429, retryAfter=value)
    assert call(sim, "GET", META).header("Retry-After") == expected


def test_retry_after_as_an_http_date(sim):
    sim.add_fault(META, status=429, retryAfterHttpDate=120)
    value = call(sim, "GET", META).header("Retry-After")
    when = email.utils.parsedate_to_datetime(value).timestamp()
    assert value.endswith(" GMT") and 100 < when - time.time() <= 121


def test_faults_match_method_and_query(sim):
    sim.add_fault("/api/auth/login", method="GET", status=418)
    sim.add_fault("/api/tasks/", queryContains="cursor=", status=418)
    assert call(sim, "POST", "/api/auth/login", body={}).status == 400
    assert call(sim, "GET", "/api/tasks/?limit=1").status == 401
    assert call(sim, "GET", "/api/tasks/?limit=1&cursor=a").status == 418
    assert call(sim, "GET", "/api/auth/login").status == 418


def test_a_delay_holds_the_answer_back(sim):
    sim.add_fault(META, delay=0.3)
    before = time.time()
    started = time.monotonic()
    assert call(sim, "GET", META).status == 200
    assert time.monotonic() - started >= 0.3
    # The log's times bracket the answer, so the held-back time shows between them.
    [entry] = sim.requests(path=META)
    assert before <= entry["receivedAt"] <= entry["answeredAt"] - 0.3 <= time.time()


def test_held_requests_wait_until_released_each_in_the_order_the_test_chooses(sim):
    sim.add_fault(META, hold="race", times=2)
    answered = []
    senders = [threading.Thread(target=lambda: answered.append(call(sim, "GET", META).status)) for _ in range(2)]
    for sender in senders:
        sender.start()
        deadline = time.time() + 10
        while len(sim.held()) < senders.index(sender) + 1 and time.time() < deadline:
            time.sleep(0.01)
    first, second = sim.held()
    assert (first["name"], first["method"], first["path"]) == ("race", "GET", META) and first["seq"] < second["seq"]
    assert sim.release(second["seq"]) == 1
    senders[1].join(timeout=10)
    # The later request is applied and answered; the earlier one still waits.
    assert answered == [200] and [h["seq"] for h in sim.held()] == [first["seq"]]
    assert [q["status"] for q in sim.requests(path=META)] == [None, 200]
    assert sim.release() == 1
    senders[0].join(timeout=10)
    assert answered == [200, 200] and sim.held() == [] and sim.release() == 0


def test_a_dropped_connection_gets_no_answer(sim):
    sim.add_fault(META, drop=True)
    with pytest.raises((http.client.RemoteDisconnected, ConnectionResetError)):
        sim.raw("GET", META)
    assert call(sim, "GET", META).status == 200


def test_a_fault_for_reused_connections_passes_the_first_request_of_each(sim):
    sim.add_fault(META, drop=True, reused=True)
    assert call(sim, "GET", META).status == 200  # a connection of its own
    conn = persistent(sim)
    try:
        assert get(conn, META)[0] == 200
        with pytest.raises((http.client.RemoteDisconnected, ConnectionResetError)):
            get(conn, META)
    finally:
        conn.close()
    assert [e["fault"] is not None for e in sim.requests(path=META)] == [False, False, True]
    assert sim.faults() == []


def test_a_lost_answer_is_applied_and_never_sent(sim):
    sim.add_fault(META, lostAnswer=True)
    with pytest.raises((http.client.RemoteDisconnected, ConnectionResetError)):
        sim.raw("GET", META)
    # The endpoint ran (its status is logged); a dropped request is never handed to it.
    sim.add_fault(META, drop=True)
    with pytest.raises((http.client.RemoteDisconnected, ConnectionResetError)):
        sim.raw("GET", META)
    assert [q["status"] for q in sim.requests(path=META)] == [200, None]


def test_a_cut_answer_stops_inside_the_body(sim):
    sim.add_fault(META, status=200, body="0123456789", cut=4)
    conn = persistent(sim)
    try:
        conn.request("GET", META)
        answer = conn.getresponse()
        assert answer.getheader("Content-Length") == "10"
        with pytest.raises(http.client.IncompleteRead) as cut:
            answer.read()
        assert cut.value.partial == b"0123"
    finally:
        conn.close()


def test_an_endless_body_goes_on_until_the_client_hangs_up(sim):
    sim.add_fault(META, status=200, body="ab", endless=True, headers={"Content-Type": "text/plain"})
    with socket.create_connection((sim.host, sim.port), timeout=5) as s:
        s.sendall(b"GET /api/meta/client HTTP/1.1\r\nHost: x\r\n\r\n")
        data = b""
        while len(data) < (4 << 20):
            chunk = s.recv(1 << 16)
            assert chunk, "the body ended"
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 200 ") and b"Content-Length" not in head
    assert b"\r\nConnection: close\r\n" in head and b"\r\nContent-Type: text/plain" in head
    assert body[:6] == b"ababab" and len(body) > (3 << 20)
    # The server is none the worse: the next request is answered as usual.
    assert call(sim, "GET", META).status == 200


def test_a_fault_can_send_any_bytes_in_its_body_and_headers(sim):
    sim.add_fault(META, status=500, bodyBase64="/w==", setHeaders={"X-Next-Cursor": "caf\u00e9\u0001"})
    head, body = closing_get_meta(sim)
    assert b"\r\nX-Next-Cursor: caf\xe9\x01\r\n" in head and body == b"\xff"


def test_a_pass_through_fault_patches_the_real_answer(sim):
    sim.add_fault(META, setHeaders={"X-Next-Cursor": "abc"}, removeHeaders=["Content-Type"])
    answer = call(sim, "GET", META)
    assert answer.status == 200 and answer.json()["current"] == "0.0.0"
    assert answer.header("x-next-cursor") == "abc" and answer.header("Content-Type") is None


def test_a_pass_through_fault_rewrites_the_real_body_as_a_hostile_service(sim):
    sim.add_fault(META, replaceBody=[["0.0.0", "\\u001b[2J\u00e9"], ["current", "newest"]])
    answer = call(sim, "GET", META)
    assert "current" not in answer.json()
    assert answer.json()["newest"] == answer.json()["minimum"] == "\x1b[2J\u00e9"
    assert int(answer.header("Content-Length")) == len(answer.body)


@pytest.mark.parametrize("fault", [
    {},
    {"path": "api/x"},
    {"path": "/x", "status": 99},
    {"path": "/x", "status": "500"},
    {"path": "/x", "body": "a", "json": {}},
    {"path": "/x", "bodyBase64": "%%%"},
    {"path": "/x", "times": 0},
    {"path": "/x", "delay": -1},
    {"path": "/x", "headers": {"A": 1}},
    {"path": "/x", "bogus": True},
    {"path": "/x", "retryAfter": True},
    {"path": "/x", "endless": True},
    {"path": "/x", "status": 200, "endless": True, "cut": 3},
    {"path": "/x", "lostAnswer": True, "status": 200},
    {"path": "/x", "lostAnswer": True, "drop": True},
    {"path": "/x", "replaceBody": [["", "x"]]},
    {"path": "/x", "replaceBody": {"a": "b"}},
])
def test_malformed_faults_are_refused_and_nothing_is_queued(sim, fault):
    status, _, _ = sim.raw("POST", "/__sim/faults", json.dumps({"faults": [{"path": "/ok"}, fault]}).encode())
    assert status == 400
    assert sim.faults() == []


def test_the_program_creates_accounts_from_its_options_and_stops_on_sigterm(tmp_path):
    env = dict(os.environ, KORVELLA_SIM_PASSWORD="pw")
    options = ("--account", "a@korvella.example", "--kdf-mem-limit", "65536", "--kdf-ops-limit", "1")
    with running_simulator(*options, env=env, log_dir=str(tmp_path)) as sim:
        prelogin = call(sim, "GET", "/api/auth/prelogin?email=a%40korvella.example").json()
        assert (prelogin["kdfMemLimit"], prelogin["kdfOpsLimit"]) == (65536, 1)
        assert login(sim, "a@korvella.example", "pw").status == 200
    assert sim.process.returncode == 0


def test_the_program_defaults_to_the_smallest_settings_the_client_accepts(tmp_path):
    with running_simulator(log_dir=str(tmp_path)) as sim:
        prelogin = call(sim, "GET", "/api/auth/prelogin?email=new%40korvella.example").json()
        made = sim.create_account("new@korvella.example", "pw")
    expected = (16 * 1024 * 1024, 2)
    assert (prelogin["kdfMemLimit"], prelogin["kdfOpsLimit"]) == expected
    assert (made["keyMaterial"]["kdfMemLimit"], made["keyMaterial"]["kdfOpsLimit"]) == expected


def test_the_program_wants_the_password_in_the_environment():
    env = {k: v for k, v in os.environ.items() if k != "KORVELLA_SIM_PASSWORD"}
    done = subprocess.run([sys.executable, SIMULATOR, "--port", "0", "--account", "a@korvella.example"],
                          capture_output=True, text=True, env=env, timeout=30)
    assert done.returncode == 2 and "KORVELLA_SIM_PASSWORD" in done.stderr and done.stdout == ""
