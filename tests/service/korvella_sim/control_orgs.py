"""Control endpoints that seed organizations the way their admins' clients would leave them:
key pairs by epoch with their admin seals and recovery wraps, the sealed name, organization
projects with their keys sealed to the organization, and the label catalogue with its
projections; and a rotation of the organization key as another admin's device would do it."""
from . import crypto, seed
from .control import PREFIX, account_for, control_body
from .control_content import project_view
from .ids import new_id
from .labels import label_counts
from .org_labels import OrgLabel, catalogue_binding, org_label_record, projection_binding, projection_record
from .keystate import current_epoch
from .organizations import ADMIN, MEMBER, Organization, content_key, content_key_id, org_record
from .seal_variants import named_doc, seal, variant_of
from .wire import HttpError, Response

MAX_EPOCH = 255
RECOVERY_MEM_LIMIT, RECOVERY_OPS_LIMIT = 67108864, 3


def register(router):
    route = lambda method, path: router.add(method, PREFIX + path)  # noqa: E731
    route("POST", "/orgs")(create_org)
    route("GET", "/orgs/{id}")(show_org)
    route("POST", "/orgs/{id}/rotate-key")(rotate_org_key)
    route("POST", "/orgs/{id}/projects")(create_org_project)
    route("POST", "/orgs/{id}/labels")(create_org_labels)


def account_named(state, email):
    account = state.find_account(email) if isinstance(email, str) else None
    if account is None:
        raise HttpError(404, f"no account {email}")
    return account


def published_key(account) -> bytes:
    if account.public_key is None:
        raise HttpError(400, f"{account.email} has published no sharing key to seal the organization key to")
    return crypto.unb64(account.public_key["x25519PublicKey"])


def recovery_wrap(private_key: bytes) -> str:
    """A recovery blob of the right shape. Nothing opens it, so a random key stands in for the
    one the twelve words would give (the Argon2id derivation is skipped)."""
    document = {"v": 1, "saltRk": crypto.b64(crypto.random_bytes(16)), "memLimit": RECOVERY_MEM_LIMIT,
                "opsLimit": RECOVERY_OPS_LIMIT, "wrap": crypto.wrap_key(private_key, crypto.random_bytes(32))}
    return crypto.b64(crypto.compact_json(document))


def add_epoch(state, org):
    """A fresh key pair at the next epoch, sealed to every admin, with its recovery wrap."""
    epoch = org.current_epoch + 1 if org.private_keys else 0
    if epoch > MAX_EPOCH:
        raise HttpError(409, "the organization key epoch is at its maximum")
    private = crypto.random_bytes(crypto.KEY_BYTES)
    org.private_keys[epoch] = private
    state.vault.add_key(content_key_id(org.id), epoch, content_key(private))
    for user_id, role in org.members.items():
        if role == ADMIN:
            admin = state.account_by_id(user_id)
            org.grants.append({"kind": "AdminSeal", "granteeUserId": user_id,
                               "sealedBlob": crypto.seal_box(private, published_key(admin)), "keyEpoch": epoch})
    org.grants.append({"kind": "RecoveryWrap", "granteeUserId": None, "sealedBlob": recovery_wrap(private),
                       "keyEpoch": epoch})
    return epoch


def org_content_key(org, epoch=None) -> bytes:
    return content_key(org.private_keys[org.current_epoch if epoch is None else epoch])


def seal_name(org, name, variant="sealed"):
    org.encrypted_name = seal({"name": name}, org_content_key(org), f"org:{org.id}", org.current_epoch, variant)


def org_view(state, org) -> dict:
    return {"record": org_record(org), "members": dict(org.members), "grants": [dict(g) for g in org.grants],
            "privateKeys": {str(e): crypto.b64(k) for e, k in sorted(org.private_keys.items())},
            "contentKeys": {str(e): crypto.b64(content_key(k)) for e, k in sorted(org.private_keys.items())},
            "labels": [org_label_record(state, label, label_counts(state)) for label in state.org_labels.values()
                       if label.org_id == org.id],
            "projections": [projection_record(key, sealed) for key, sealed in state.projections.items()
                            if key[0] in state.projects and state.projects[key[0]].org_id == org.id]}


def find_org(state, org_id) -> Organization:
    org = state.orgs.get(org_id)
    if org is None:
        raise HttpError(404, f"no organization {org_id}")
    return org


def create_org(app, req):
    """An organization of `email` (its owner and first admin): `name`, `id`, `admins` and
    `members` (emails), `epochs` (key epochs made, default 1; the last is current),
    `avatarColor`, `avatarGlyph`, `contentState` of the name."""
    body = control_body(req)
    state = app.state
    owner = account_for(app, body)
    epochs = body.get("epochs", 1)
    if isinstance(epochs, bool) or not isinstance(epochs, int) or not 1 <= epochs <= MAX_EPOCH + 1:
        raise HttpError(400, "epochs must be a number of key epochs from 1 to 256")
    with state.lock:
        org = Organization(body.get("id") or new_id(), owner.id)
        if org.id in state.orgs:
            raise HttpError(409, f"organization {org.id} exists")
        org.members[owner.id] = ADMIN
        for role, key in ((ADMIN, "admins"), (MEMBER, "members")):
            for email in body.get(key, []):
                org.members[account_named(state, email).id] = role
        for _ in range(epochs):
            add_epoch(state, org)
        seal_name(org, body.get("name", "Organization"), variant_of(body))
        org.avatar_color, org.avatar_glyph = body.get("avatarColor"), body.get("avatarGlyph")
        state.orgs[org.id] = org
        return Response.json(org_view(state, org), status=201)


def show_org(app, req):
    with app.state.lock:
        return Response.json(org_view(app.state, find_org(app.state, req.params["id"])))


def rotate_org_key(app, req):
    """The organization key advances one epoch: the admins get the new key, the name is sealed
    again, the organization's doors to its projects are sealed to the new key, and (unless
    `resealLabels` is false) every catalogue label is sealed again at the new epoch."""
    body = control_body(req)
    state = app.state
    with state.lock:
        org = find_org(state, req.params["id"])
        old_key = org_content_key(org)
        name = crypto.open_blob(crypto.unb64(org.encrypted_name), old_key, f"org:{org.id}") \
            if org.encrypted_name else None
        add_epoch(state, org)
        if name is not None:
            org.encrypted_name = crypto.b64(crypto.seal_blob(name, org_content_key(org), f"org:{org.id}",
                                                             org.current_epoch))
        org.doors.clear()
        if body.get("resealLabels", True):
            for label in state.org_labels.values():
                if label.org_id == org.id and label.sealed is not None:
                    reseal_label(org, label)
        return Response.json(org_view(state, org))


def reseal_label(org, label):
    binding = catalogue_binding(org.id, label.id)
    try:
        plain = crypto.open_blob(crypto.unb64(label.sealed), org_content_key(org, label.epoch), binding)
    except (crypto.OpenFailed, ValueError, KeyError):
        return  # a label seeded unreadable stays as it is
    label.epoch = org.current_epoch
    label.sealed = crypto.b64(crypto.seal_blob(plain, org_content_key(org), binding, label.epoch))


def create_org_project(app, req):
    """A project of the organization, owned by `email` (an admin; default the organization's
    owner), with the options of POST /projects; its keys are sealed to the organization."""
    body = control_body(req)
    state = app.state
    with state.lock:
        org = find_org(state, req.params["id"])
        owner = account_named(state, body["email"]) if "email" in body else state.account_by_id(org.owner_id)
        if not org.is_admin(owner.id):
            raise HttpError(400, f"{owner.email} is not an admin of organization {org.id}")
        project = seed.seed_project(state, owner, dict(body, orgId=org.id))
        return Response.json(project_view(state, project), status=201)


def create_org_labels(app, req):
    """Catalogue labels: `labels` as [{name, color?, description?, id?, orgKeyEpoch? (an older
    epoch leaves it stale), contentState?, projects: [project ids]}]; each listed project gets
    a projection at its current key epoch."""
    body = control_body(req)
    given = body.get("labels", [])
    if not isinstance(given, list) or not all(isinstance(g, dict) for g in given):
        raise HttpError(400, "labels must be a list of objects")
    state = app.state
    with state.lock:
        org = find_org(state, req.params["id"])
        made = [seed_org_label(state, org, g) for g in given]
        counts = label_counts(state)
        return Response.json({"labels": [org_label_record(state, label, counts) for label in made]}, status=201)


def seed_org_label(state, org, given) -> OrgLabel:
    label_id = given.get("id") or new_id()
    epoch = given.get("orgKeyEpoch", org.current_epoch)
    if epoch not in org.private_keys:
        raise HttpError(400, f"organization {org.id} has no key at epoch {epoch}")
    doc = named_doc(given)
    label = OrgLabel(org.id, label_id, epoch, seal(doc, org_content_key(org, epoch),
                                                   catalogue_binding(org.id, label_id), epoch, variant_of(given)))
    state.org_labels[label_id] = label
    for project_id in given.get("projects", []):
        project = state.projects.get(project_id)
        if project is None or project.org_id != org.id or project.resource_id is None:
            raise HttpError(400, f"{project_id} is not a project of organization {org.id}")
        project_epoch = current_epoch(state, project.resource_id)
        key = state.vault.key(project.resource_id, project_epoch)
        state.projections[(project.id, label_id, project_epoch)] = crypto.b64(crypto.seal_blob(
            crypto.compact_json(doc), key, projection_binding(org.id, project.id, label_id), project_epoch))
    return label

