"""The service itself, apart from HTTP: state, the route table and the bearer check."""
import sys
import threading

from . import grant_writes
from . import (account, account_writes, agent_writes, agents, attachments, auth, calendar_blocks, calendars,
               challenge_page, comments, control, control_account, control_checks, control_content, control_orgs,
               control_planner, control_projects, crypto, habit_categories, habits, keys, labels, move, org_invites,
               org_labels, org_writes, organizations, planning, project_writes, projects, relations, sections,
               share_access, sharing_keys, task_actions, task_keys, task_writes, tasks, workflow)
from . import control_integrity, control_state, hostile, sync_feed
from .faults import FaultQueue, Holds
from .records import public_key_record
from .reqlog import ConnectionCounter, RequestLog
from .state import DEFAULT_KDF_MEM_LIMIT, DEFAULT_KDF_OPS_LIMIT, Account, State
from .wire import AUTH_ACCOUNT, AUTH_AGENT, HttpError, Request, Response, Router

# Each area of the service registers its routes here; a new area adds its module to the list.
# org_writes comes before the sharing areas: it serves the key advance of organization projects.
ENDPOINT_MODULES = (control, control_account, control_projects, control_content, control_checks, control_orgs,
                    control_planner, challenge_page, auth, keys, agents, org_writes, projects, project_writes,
                    sections, workflow, labels, organizations, org_labels, tasks, task_writes, task_actions, task_keys,
                    sharing_keys, comments, relations, attachments, move, habit_categories, habits, calendars,
                    calendar_blocks, planning, account, account_writes, agent_writes, org_invites, share_access,
                    grant_writes, control_integrity, control_state, sync_feed, hostile)

UNAUTHORIZED_HEADERS = [("WWW-Authenticate", 'Bearer realm="korvella"')]


class App:
    """Everything a request handler needs: state, routes, log, faults and counters."""

    def __init__(self, mem_limit=DEFAULT_KDF_MEM_LIMIT, ops_limit=DEFAULT_KDF_OPS_LIMIT, verbose=False):
        self.default_mem_limit = mem_limit
        self.default_ops_limit = ops_limit
        self.verbose = verbose
        self.base_url = "http://127.0.0.1"  # the server's own address, set once it listens
        self.state = State()
        self.log = RequestLog()
        self.faults = FaultQueue()
        self.holds = Holds()
        self.hostile = []  # answers a hostile service rewrites (hostile.py)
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
        self.holds.release()
        self.hostile.clear()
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
            try:
                response = route.handler(self, req)
            except HttpError as exc:
                # A hostile service may answer in place of a 404 (hostile.ANSWER_ABSENT).
                response = exc.response()
            return hostile.rewrite(self, req, response)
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
