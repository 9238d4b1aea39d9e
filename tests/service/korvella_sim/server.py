"""The HTTP core: a threaded HTTP/1.1 server with keep-alive, the route table, the bearer
check, the request log and the fault queue."""
import http.server
import socket
import sys
import threading
import time
import traceback

from . import agents, auth, control, crypto, keys, tasks
from .faults import FaultQueue
from .records import public_key_record
from .reqlog import ConnectionCounter, RequestLog
from .state import DEFAULT_KDF_MEM_LIMIT, DEFAULT_KDF_OPS_LIMIT, Account, State
from .wire import AUTH_ACCOUNT, AUTH_AGENT, HttpError, Request, Response, Router

# Each area of the service registers its routes here; a new area adds its module to the list.
ENDPOINT_MODULES = (control, auth, keys, agents, tasks)

UNAUTHORIZED_HEADERS = [("WWW-Authenticate", 'Bearer realm="korvella"')]


class App:
    """Everything a request handler needs: state, routes, log, faults and counters."""

    def __init__(self, mem_limit=DEFAULT_KDF_MEM_LIMIT, ops_limit=DEFAULT_KDF_OPS_LIMIT, verbose=False):
        self.default_mem_limit = mem_limit
        self.default_ops_limit = ops_limit
        self.verbose = verbose
        self.state = State()
        self.log = RequestLog()
        self.faults = FaultQueue()
        self.connections = ConnectionCounter()
        self.router = Router()
        for module in ENDPOINT_MODULES:
            module.register(self.router)
        self._errors = []
        self._errors_lock = threading.Lock()

    def reset(self):
        self.state.reset()
        self.log.clear()
        self.faults.clear()
        # Internal errors are kept: they are bugs of the simulator, whoever reset it since.

    def create_account(self, email, password, mem_limit=None, ops_limit=None, scheme_version=1,
                       requires_migration=False, sharing_identity=False) -> Account:
        mem_limit = mem_limit or self.default_mem_limit
        ops_limit = ops_limit or self.default_ops_limit
        # The key derivations run outside the state lock: they take a while at real settings.
        made = crypto.NewAccountKeys(password, mem_limit, ops_limit, scheme_version)
        account = Account(email, made, mem_limit, ops_limit, requires_migration)
        if sharing_identity:
            account.identity = crypto.SharingIdentity(account.dek)
            account.key_material["wrappedX25519Sk"] = account.identity.wrapped
            account.public_keys.append(public_key_record(
                account, crypto.b64(account.identity.x25519_public), crypto.b64(account.identity.ed25519_public)))
        if not self.state.add_account(account):
            raise HttpError(409, f"account {email} exists")
        return account

    def record_error(self, request, text):
        with self._errors_lock:
            self._errors.append({"method": request.method, "target": request.target, "traceback": text})
        sys.stderr.write(f"korvella-sim: internal error on {request.method} {request.target}\n{text}")

    def errors(self):
        with self._errors_lock:
            return list(self._errors)

    def dispatch(self, req: Request) -> Response:
        try:
            route, params = self.router.resolve(req.method, req.path)
            req.params = params
            if route.auth is not None:
                req.principal = self.authenticate(req, route.auth)
            return route.handler(self, req)
        except HttpError as exc:
            return exc.response()

    def authenticate(self, req: Request, required):
        values = req.header_values("Authorization")
        if len(values) != 1:
            raise HttpError(401, "a bearer token is required", headers=UNAUTHORIZED_HEADERS)
        scheme, _, token = values[0].partition(" ")
        if scheme.lower() != "bearer" or not token:
            raise HttpError(401, "a bearer token is required", headers=UNAUTHORIZED_HEADERS)
        principal = self.state.principal(token)
        if principal is None:
            raise HttpError(401, "the token is unknown or has expired", headers=UNAUTHORIZED_HEADERS)
        if required == AUTH_ACCOUNT and principal.is_agent:
            raise HttpError(403, "this endpoint is not open to agent tokens")
        if required == AUTH_AGENT and not principal.is_agent:
            raise HttpError(403, "this endpoint needs an agent token")
        return principal


class BadRequest(Exception):
    pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "korvella-sim"
    sys_version = ""
    # An idle keep-alive connection is closed after this long, so threads do not pile up.
    timeout = 120

    def setup(self):
        super().setup()
        self.app = self.server.app
        self.connection_id = self.app.connections.accepted()
        self.api_generation = None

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
        control_request = control.is_control_path(req.path)
        entry = fault = None
        if not control_request:
            self.api_generation = self.app.connections.mark_api(self.api_generation)
            entry = self.app.log.record(req)
            fault = self.app.faults.take(req.method, req.path, req.query)
            if fault is not None:
                entry["fault"] = fault.describe()
        try:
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
            entry["status"] = response.status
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


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, app: App, port: int):
        self.app = app
        # Loopback only: the simulator holds test keys and answers anyone who asks.
        super().__init__(("127.0.0.1", port), Handler)

    def handle_error(self, request, client_address):
        # A client that hangs up mid-request is ordinary on a test bench; anything else is not.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.server_address[1]}"
