"""The HTTP core: a threaded HTTP/1.1 server with keep-alive that logs each API request,
applies queued faults and hands the request to the service."""
import http.server
import socket
import sys
import time
import traceback

from . import control
from .app import App
from .wire import HttpError, Request, Response


class BadRequest(Exception):
    pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "korvella-sim"
    sys_version = ""
    # An idle keep-alive connection is closed after this long, so threads do not pile up.
    timeout = 120
    # Head and body leave in two writes; with Nagle's algorithm the body would wait for the
    # client's delayed acknowledgement, some 40 ms an answer.
    disable_nagle_algorithm = True

    def setup(self):
        super().setup()
        self.app = self.server.app
        self.connection_id = self.app.connections.accepted()
        self.api_generation = None
        self.requests_served = 0  # on this connection, control requests included

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):
        if self.app.verbose:
            sys.stderr.write("korvella-sim: %s\n" % (format % args))

    def do_GET(self):
        self.serve()

    do_POST = do_PUT = do_PATCH = do_DELETE = do_OPTIONS = do_GET

    def read_body(self) -> bytes:
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            return self.read_chunked()
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        if not length.strip().isdigit():
            raise BadRequest("bad Content-Length")
        body = self.rfile.read(int(length))
        if len(body) != int(length):
            raise BadRequest("connection closed inside the body")
        return body

    def read_chunked(self) -> bytes:
        body = bytearray()
        while True:
            line = self.rfile.readline(65537)
            try:
                size = int(line.split(b";")[0].strip(), 16)
            except ValueError:
                raise BadRequest("bad chunk size") from None
            if size == 0:
                while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                    pass
                return bytes(body)
            body += self.rfile.read(size)
            self.rfile.readline(3)

    def serve(self):
        try:
            body = self.read_body()
        except BadRequest as exc:
            self.close_connection = True
            self.write(HttpError(400, str(exc)).response())
            return
        req = Request(self.command, self.path, self.headers, body, self.connection_id)
        reused = self.requests_served > 0
        self.requests_served += 1
        control_request = control.is_control_path(req.path)
        entry = fault = None
        if not control_request:
            self.api_generation = self.app.connections.mark_api(self.api_generation)
            entry = self.app.log.record(req)
            req.seq = entry["seq"]
            fault = self.app.faults.take(req.method, req.path, req.query, reused)
            if fault is not None:
                entry["fault"] = fault.describe()
        try:
            if fault is not None and fault.hold is not None:
                self.app.holds.wait(fault.hold, entry)
            if fault is not None and fault.delay:
                time.sleep(fault.delay)
            if fault is not None and fault.drop:
                self.drop()
                return
            response = fault.response() if fault is not None and fault.canned() else self.app.dispatch(req)
            if fault is not None:
                fault.patch(response)
        except Exception:  # a fault in the simulator itself: report it, answer 500
            self.app.record_error(req, traceback.format_exc())
            response = HttpError(500, "simulator internal error").response()
        if entry is not None:
            # Filled before the answer goes out: a client that has read it may
            # look at the log at once and must find the entry complete.
            entry["status"] = response.status
            entry["answeredAt"] = time.time()
        if fault is not None and fault.lost_answer:
            self.drop()
        elif fault is not None and fault.endless:
            self.write_endless(response)
        else:
            self.write(response, cut=fault.cut if fault is not None else None)

    def drop(self):
        """Closes the connection without a byte of answer."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def write(self, response: Response, cut=None):
        try:
            self.send_response(response.status)
            if self.close_connection:
                self.send_header("Connection", "close")
            for name, value in response.headers:
                self.send_header(name, value)
            if response.status >= 200 and response.status not in (204, 304):
                self.send_header("Content-Length", str(len(response.body)))
            self.end_headers()
            if cut is not None:
                # Announce the whole body, send part of it, and hang up.
                self.wfile.write(response.body[:cut])
                self.wfile.flush()
                self.drop()
            elif response.status not in (204, 304):
                self.wfile.write(response.body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True  # the client went away; nothing to report


    ENDLESS_PIECE = 1 << 16

    def write_endless(self, response: Response):
        """The head as given, then the body repeated until the client hangs up (or stops reading
        for as long as the socket time-out)."""
        self.close_connection = True
        piece = response.body or b"x"
        piece = piece * (self.ENDLESS_PIECE // len(piece) + 1)
        try:
            self.send_response(response.status)
            self.send_header("Connection", "close")
            for name, value in response.headers:
                self.send_header(name, value)
            self.end_headers()
            while True:
                self.wfile.write(piece)
        except OSError:  # the client went away (or timed out): what the fault waits for
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, app: App, port: int):
        self.app = app
        # Loopback only: the simulator holds test keys and answers anyone who asks.
        super().__init__(("127.0.0.1", port), Handler)
        app.base_url = self.url  # storage addresses point back here

    def handle_error(self, request, client_address):
        # A client that hangs up mid-request is ordinary on a test bench; anything else is not.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.server_address[1]}"
