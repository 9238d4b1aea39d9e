"""Organizations as far as the key lookup needs them: the account's organizations, its
grants of an organization's private key, and the organization's door to the keys of its
projects. Organizations are seeded through the control endpoints (control_orgs.py)."""
import hashlib

from . import crypto
from .ids import now_text
from .wire import AUTH_ANY, HttpError, Response

ADMIN, MEMBER = "Admin", "Member"
# The context of the organization content key, derived from the organization private key.
CONTENT_KEY_CONTEXT = b"plumvo-team-cipher-seeds-k2"


def content_key(private_key: bytes) -> bytes:
    return hashlib.blake2b(CONTENT_KEY_CONTEXT, digest_size=32, key=private_key).digest()


def content_key_id(org_id) -> str:
    """The name under which the simulator's vault files an organization's content keys."""
    return f"orgcontent:{org_id}"


class Organization:
    def __init__(self, org_id, owner_id):
        self.id = org_id
        self.owner_id = owner_id
        self.private_keys = {}  # key epoch -> X25519 private key
        self.members = {}  # user id -> ADMIN or MEMBER
        self.grants = []  # OrganizationKeyGrant records, with the grantee of an AdminSeal
        self.encrypted_name = None
        self.avatar_color = None
        self.avatar_glyph = None
        self.doors = {}  # project id -> {project key epoch -> project key sealed to the organization}
        self.staged = {}  # project id -> (next project key epoch, its key) from a staged door
        self.statuses = {}  # user id -> membership status, when not "Active"
        self.rotating = False  # a rotation was applied and not finalized yet
        self.plan = None  # the billing state (org_billing.py)
        self.created_at = now_text()

    @property
    def current_epoch(self) -> int:
        return max(self.private_keys)

    def public_key(self, epoch=None) -> bytes:
        return crypto.x25519_public(self.private_keys[self.current_epoch if epoch is None else epoch])

    def role(self, user_id):
        return self.members.get(user_id)

    def is_admin(self, user_id) -> bool:
        return self.members.get(user_id) == ADMIN


def org_record(org) -> dict:
    return {"id": org.id, "ownerUserId": org.owner_id, "encryptedName": org.encrypted_name,
            "currentOrgKeyEpoch": org.current_epoch, "avatarColor": org.avatar_color,
            "avatarGlyph": org.avatar_glyph, "createdAt": org.created_at}


def member_org(state, principal, org_id):
    """The organization, when the principal's account belongs to it; else 404."""
    org = state.orgs.get(org_id)
    if org is None or org.role(principal.account.id) is None:
        raise HttpError(404, f"organization {org_id} not found")
    return org


def org_doors(state, org, project) -> dict:
    """The project's keys sealed to the organization, one per project key epoch. An epoch the
    project gained since is sealed to the organization's current key, as the device that
    advanced the project key would have stored it."""
    doors = org.doors.setdefault(project.id, {})
    public = org.public_key()
    for epoch, key in sorted(state.vault.keyring(project.id).items()):
        if epoch not in doors:
            doors[epoch] = crypto.seal_box(key, public)
    return doors


def register(router):
    router.add("GET", "/api/orgs/", AUTH_ANY)(list_orgs)
    router.add("GET", "/api/orgs/{id}", AUTH_ANY)(get_org)
    router.add("GET", "/api/orgs/{id}/key-grants", AUTH_ANY)(list_key_grants)
    router.add("GET", "/api/orgs/resources/{id}/keys", AUTH_ANY)(list_resource_keys)


def list_orgs(app, req):
    with app.state.lock:
        account_id = req.principal.account.id
        return Response.json({"orgs": [org_record(o) for o in app.state.orgs.values() if o.role(account_id)]})


def get_org(app, req):
    with app.state.lock:
        return Response.json(org_record(member_org(app.state, req.principal, req.params["id"])))


def list_key_grants(app, req):
    """The caller's own grants of the organization's private key (one AdminSeal per epoch for an
    admin, none for a member) and the recovery wraps, oldest epoch first."""
    with app.state.lock:
        org = member_org(app.state, req.principal, req.params["id"])
        account_id = req.principal.account.id
        grants = [g for g in org.grants if g["kind"] != "AdminSeal" or g["granteeUserId"] == account_id]
        grants.sort(key=lambda g: (g["keyEpoch"], g["kind"]))
        return Response.json({"grants": [dict(g) for g in grants]})


def list_resource_keys(app, req):
    """An organization project's keys sealed to its organization, for the organization's members."""
    state = app.state
    with state.lock:
        project = state.projects.get(req.params["id"])
        org = state.orgs.get(project.org_id) if project is not None and project.org_id else None
        if org is None or org.role(req.principal.account.id) is None:
            raise HttpError(404, f"no keys of project {req.params['id']} are sealed to an organization of yours")
        doors = org_doors(state, org, project)
        return Response.json({"keys": [{"keyEpoch": e, "sealedRk": doors[e]} for e in sorted(doors)]})
