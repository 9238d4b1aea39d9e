"""The simulator's memory: accounts, tokens, agents, tasks, projects, shares and keys, and
the knobs tests turn."""
import hashlib
import secrets
import threading
import time

from . import crypto
from .entities import Project
from .ids import new_id, now_text  # noqa: F401  (re-exported: the modules take them from here)
from .journal import Journal
from .vault import Vault

DEFAULT_KDF_MEM_LIMIT = 16 * 1024 * 1024
DEFAULT_KDF_OPS_LIMIT = 2

DEFAULT_CONFIG = {
    "accessTokenTtl": 900,
    "refreshTokenTtl": 30 * 24 * 3600,
    # A refresh token is good for one refresh: the answer carries a new one.
    "rotateRefreshTokens": True,
    # The service may hand out fewer tasks per page than asked for; None means no cap.
    "maxPageSize": None,
    # Random bytes in each access and refresh token; long tokens exercise the client's token cache.
    "tokenBytes": 24,
    # "signed": attachments are offered at a signed storage address; "none": the download-url
    # request answers 409 and the bytes come through the service.
    "attachmentStorage": "signed",
    # Seconds a signed storage address stays good.
    "storageUrlTtl": 300,
    # The service's today (YYYY-MM-DD) for habit weeks, streaks and planning; None: the UTC date.
    "today": None,
    # Login and refresh answers name the account's userId beside its tokens; false: the four
    # token keys alone.
    "loginUserId": True,
}

# Answers that never warn or refuse: a test sets the versions it wants.
DEFAULT_CLIENT_VERSION = {"current": "0.0.0", "minimum": "0.0.0"}


def email_key(email: str) -> str:
    return email.lower()


class Account:
    def __init__(self, email, keys, mem_limit, ops_limit, requires_migration=False):
        self.id = new_id()
        self.email = email
        self.dek = keys.dek
        self.auth_salt = keys.auth_salt
        self.auth_secret = keys.auth_secret
        self.kdf_mem_limit = mem_limit
        self.kdf_ops_limit = ops_limit
        self.requires_migration = requires_migration
        self.key_material = keys.key_material
        self.public_keys = []  # every published sharing key, the current one last
        self.identity = None  # the sharing identity made with the account, when asked for
        self.created_at = now_text()
        self.display_name = email.split("@")[0]
        self.inbox_project_id = new_id()
        self.chosen_display_name = None  # none chosen: collaborators see `display_name`
        self.inbound_share_policy = "Anyone"

    @property
    def shown_name(self):
        """The name collaborators see: the one chosen, else the default."""
        return self.chosen_display_name or self.display_name

    @property
    def public_key(self):
        return self.public_keys[-1] if self.public_keys else None


class Agent:
    def __init__(self, account, record, sealed_dek):
        self.account = account
        self.record = record
        self.sealed_dek = sealed_dek

    @property
    def id(self):
        return self.record["id"]

    @property
    def revoked(self):
        return self.record.get("revokedAt") is not None


class Token:
    ACCESS, REFRESH, AGENT = "access", "refresh", "agent"

    def __init__(self, kind, account, agent=None, ttl=None, size=24):
        self.value = f"sim-{kind}-{secrets.token_urlsafe(size)}"
        self.kind = kind
        self.account = account
        self.agent = agent
        self.expires_at = None if ttl is None else time.time() + ttl
        self.revoked = False

    def usable(self) -> bool:
        return not self.revoked and (self.expires_at is None or time.time() < self.expires_at)


class Principal:
    """Who a bearer token speaks for: the account itself, or one of its agents."""

    def __init__(self, token: Token):
        self.token = token
        self.account = token.account
        self.agent = token.agent

    @property
    def is_agent(self) -> bool:
        return self.agent is not None


class HumanCheckDemand:
    def __init__(self, email, token, challenge_url, placement, persistent):
        self.email = email
        self.token = token
        self.challenge_url = challenge_url
        self.placement = placement
        self.persistent = persistent

    def applies_to(self, email: str) -> bool:
        return self.email is None or email_key(self.email) == email_key(email)


class State:
    """All mutable state, behind one lock. Handlers hold it only for short bookkeeping."""

    def __init__(self):
        self.lock = threading.RLock()
        self.secret = secrets.token_bytes(32)
        self.reset()

    def reset(self):
        with self.lock:
            self.accounts = {}  # email key -> Account
            self.tokens = {}  # token text -> Token
            self.agents = {}  # agent id -> Agent
            self.tasks = {}  # task id -> StoredTask
            self.projects = {}  # project id -> Project
            self.labels = {}  # label id -> Label
            self.relations = {}  # relation id -> Relation
            self.grants = {}  # grant id -> Grant
            self.share_links = {}  # link id -> ShareLink
            self.share_invites = {}  # invitation id -> ShareInvite
            self.share_blocks = {}  # block id -> ShareBlock
            self.resources = {}  # resource id -> Resource (keys of shared tasks and projects)
            self.series_blobs = {}  # recurrence series id -> [SeriesBlob records]
            self.operations = set()  # operation ids of moves, rotations and catalogue writes already applied
            self.orgs = {}  # organization id -> Organization
            self.org_invites = {}  # invitation id -> OrgInvite
            self.org_labels = {}  # organization label id -> OrgLabel
            self.projections = {}  # (project id, organization label id, project key epoch) -> sealed label
            self.habits = {}  # habit id -> Habit
            self.habit_categories = {}  # category id -> HabitCategory
            self.calendars = {}  # calendar id -> Calendar
            self.blocks = {}  # calendar block id -> CalendarBlock
            self.vault = Vault()
            self.config = dict(DEFAULT_CONFIG)
            self.client_version = dict(DEFAULT_CLIENT_VERSION)
            self.human_checks = []
            self.journal = Journal()  # the metadata change feed

    def find_account(self, email: str):
        with self.lock:
            return self.accounts.get(email_key(email))

    def add_account(self, account: Account):
        with self.lock:
            if email_key(account.email) in self.accounts:
                return False
            self.accounts[email_key(account.email)] = account
            self.vault.add_account(account)
            inbox = Project(account.id, account.inbox_project_id)
            inbox.sealed_name = crypto.seal_blob_v2(crypto.compact_json({"name": "Inbox"}), account.dek,
                                                    f"project:{inbox.id}")
            self.projects[inbox.id] = inbox
            return True

    def fake_auth_salt(self, email: str) -> bytes:
        """A stable salt for an address without an account, so prelogin does not reveal it."""
        return hashlib.blake2b(email_key(email).encode("utf-8"), key=self.secret, digest_size=16).digest()

    def issue_session(self, account: Account) -> dict:
        with self.lock:
            size = self.config["tokenBytes"]
            access = Token(Token.ACCESS, account, ttl=self.config["accessTokenTtl"], size=size)
            refresh = Token(Token.REFRESH, account, ttl=self.config["refreshTokenTtl"], size=size)
            self.tokens[access.value] = access
            self.tokens[refresh.value] = refresh
            answer = {"tokenType": "Bearer", "accessToken": access.value,
                      "expiresIn": self.config["accessTokenTtl"], "refreshToken": refresh.value}
            if self.config["loginUserId"]:
                answer["userId"] = account.id
            return answer

    def issue_agent_token(self, agent: Agent) -> str:
        with self.lock:
            token = Token(Token.AGENT, agent.account, agent=agent)
            self.tokens[token.value] = token
            return token.value

    def token(self, value: str, kind: str):
        with self.lock:
            token = self.tokens.get(value)
            if token is None or token.kind != kind or not token.usable():
                return None
            if token.agent is not None and token.agent.revoked:
                return None
            return token

    def principal(self, bearer: str):
        token = self.token(bearer, Token.ACCESS) or self.token(bearer, Token.AGENT)
        return Principal(token) if token else None

    def expire_tokens(self, email=None, kinds=(Token.ACCESS,)) -> int:
        with self.lock:
            count = 0
            for token in self.tokens.values():
                if token.kind in kinds and (email is None or email_key(token.account.email) == email_key(email)):
                    token.expires_at = time.time() - 1
                    count += 1
            return count

    def pending_human_check(self, email: str):
        with self.lock:
            for demand in self.human_checks:
                if demand.applies_to(email):
                    return demand
            return None

    def human_check_passed(self, demand: HumanCheckDemand):
        with self.lock:
            if not demand.persistent and demand in self.human_checks:
                self.human_checks.remove(demand)

    def account_by_id(self, account_id):
        with self.lock:
            return next((a for a in self.accounts.values() if a.id == account_id), None)
