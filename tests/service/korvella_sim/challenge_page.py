"""The human-check page: an HTTPS page that posts the pending demand's token to the client's
local callback, the way the service's real challenge page does.

It runs on its own loopback port with a self-signed certificate made at start (the browser
in the tests is told to accept it), because the client only opens "https://" challenge
addresses. `POST /__sim/challenge-page` starts it and answers its address; the page reports
what the callback answered to `/report`, which `GET /__sim/challenge-page` lists.
"""
import html
import http.server
import json
import os
import ssl
import subprocess
import tempfile
import threading
import urllib.parse

from .wire import HttpError, Response

PAGE_PATH = "/human-check"

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Human check</title></head>
<body>
<p>Human check passed. Your code: <code id="code">{code}</code></p>
<script>
const query = new URLSearchParams(location.search);
const report = (what) => fetch("/report?" + new URLSearchParams(what));
fetch("http://127.0.0.1:" + query.get("port") + "/callback", {{
  method: "POST",
  headers: {{"Content-Type": "application/json"}},
  body: JSON.stringify({{state: query.get("state"), token: {token}}}),
}}).then((r) => report({{status: r.status, port: query.get("port")}}),
         (e) => report({{error: String(e), port: query.get("port")}}));
</script>
</body></html>
"""


class PageServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, app, cert_dir):
        self.app = app
        self.reports = []
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), PageHandler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(cert_dir, "cert.pem"), os.path.join(cert_dir, "key.pem"))
        self.socket = context.wrap_socket(self.socket, server_side=True)

    @property
    def origin(self):
        return f"https://127.0.0.1:{self.server_address[1]}"


class PageHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == PAGE_PATH:
            self.answer(200, "text/html; charset=utf-8", self.page().encode())
        elif path == "/report":
            with self.server.lock:
                self.server.reports.append(dict(urllib.parse.parse_qsl(query)))
            self.answer(204, None, b"")
        else:
            self.answer(404, "text/plain", b"not found")

    def page(self) -> str:
        with self.server.app.state.lock:
            demands = list(self.server.app.state.human_checks)
        token = demands[0].token if demands else ""
        return PAGE.format(code=html.escape(token), token=json.dumps(token).replace("<", "\\u003c"))

    def answer(self, status, content_type, body):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


def make_certificate(directory):
    """A throwaway self-signed certificate for 127.0.0.1, valid for a day."""
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", os.path.join(directory, "key.pem"), "-out", os.path.join(directory, "cert.pem"),
         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
        check=True, capture_output=True)


_servers = {}
_servers_lock = threading.Lock()


def page_server(app) -> PageServer:
    with _servers_lock:
        server = _servers.get(id(app))
        if server is None:
            cert_dir = tempfile.mkdtemp(prefix="korvella-sim-tls-")
            try:
                make_certificate(cert_dir)
            except (OSError, subprocess.CalledProcessError) as exc:
                raise HttpError(500, f"could not make a certificate: {exc}") from None
            server = PageServer(app, cert_dir)
            threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
            _servers[id(app)] = server
        return server


def start_page(app, req):
    server = page_server(app)
    with server.lock:
        server.reports.clear()
    return Response.json({"url": server.origin + PAGE_PATH, "origin": server.origin}, status=201)


def list_reports(app, req):
    server = page_server(app)
    with server.lock:
        return Response.json({"reports": list(server.reports)})


def register(router):
    router.add("POST", "/__sim/challenge-page")(start_page)
    router.add("GET", "/__sim/challenge-page")(list_reports)
