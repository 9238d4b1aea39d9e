"""Content the control endpoints put in place, sealed the way a client would seal it:
projects (private or shared, with members and key epochs), tasks under the key their
place requires, comments, attachments and labels."""
from . import crypto, seal_variants
from .access import COMMENTER, EDITOR, VIEWER
from .entities import PROJECT, TASK, Grant, Label, Project, Resource, StoredAttachment, StoredComment
from .ids import new_id
from .projects import next_sort_order
from .seal_variants import named_doc, variant_of
from .task_records import resource_kind
from .wire import HttpError

ROLE_FLAGS = {VIEWER: (False, False), COMMENTER: (False, True), EDITOR: (True, True)}
KEY_MODES = ("leaf", "project", "pending", "legacy")
OWN_KEY_EPOCH = 0
MAX_EPOCH = 255


def seal_document(doc: dict, key: bytes, binding: str, epoch=None) -> str:
    return crypto.b64(crypto.seal_blob(crypto.compact_json(doc), key, binding, epoch))


def named(name: str) -> dict:
    return {"name": name}


# -- projects ------------------------------------------------------------------------------------

def project_key(state, project):
    """(key, epoch) of a shared project's current key, (None, None) for a private project."""
    ring = state.vault.keyring(project.id) if project.resource_id else {}
    if not ring:
        return None, None
    epoch = max(ring)
    return ring[epoch], epoch


def seal_for_project(state, owner, project, doc, binding) -> str:
    key, epoch = project_key(state, project)
    if key is None:
        return seal_document(doc, owner.dek, binding)
    return seal_document(doc, key, binding, epoch)


def seed_project(state, owner, body) -> Project:
    project = Project(owner.id, body.get("id"), org_id=body.get("orgId"))
    if project.id in state.projects:
        raise HttpError(409, f"project {project.id} exists")
    epochs = body.get("epochs", 1)
    if isinstance(epochs, bool) or not isinstance(epochs, int) or not 1 <= epochs <= MAX_EPOCH + 1:
        raise HttpError(400, "epochs must be a number of key epochs from 1 to 256")
    project.sort_order = next_sort_order(state, owner.id)
    state.projects[project.id] = project
    if body.get("shared") or project.org_id is not None:
        share_project(state, owner, project, epochs)
    key, epoch = project_key(state, project)
    project.sealed_name = seal_variants.seal(named_doc(body, default="Project"), key or owner.dek,
                                             f"project:{project.id}", epoch, variant_of(body))
    project.plain_name = body.get("plainName")
    project.workflow_enabled = bool(body.get("workflowEnabled", False))
    for section in body.get("sections", []):
        section_id = section.get("id") or new_id()
        project.sections.append({"id": section_id, "encryptedContent": seal_for_project(
            state, owner, project, named(section.get("name", "Section")), f"section:{section_id}")})
    for position, wanted in enumerate(body.get("workflowStates", [])):
        state_id = wanted.get("id") or new_id()
        project.workflow_states.append({
            "id": state_id,
            "encryptedContent": seal_for_project(state, owner, project, named(wanted.get("name", "State")),
                                                 f"workflowstate:{state_id}"),
            "behavior": wanted.get("behavior", "Ready"), "color": wanted.get("color"),
            "sortOrder": position, "isDefault": bool(wanted.get("isDefault", position == 0))})
    if body.get("taskKeyPrefix"):
        project.task_key_prefix = seal_for_project(state, owner, project, named(body["taskKeyPrefix"]),
                                                   f"projecttaskkeyprefix:{project.id}")
    for member in body.get("members", []):
        add_member(state, owner, project.id, "project", member)
    return project


def share_project(state, owner, project, epochs):
    project.resource_id = project.id
    resource = Resource(project.id, PROJECT, owner.id)
    state.resources[project.id] = resource
    for epoch in range(epochs):
        key = crypto.random_bytes(crypto.KEY_BYTES)
        state.vault.add_key(project.id, epoch, key)
        resource.owner_wraps[epoch] = crypto.wrap_key(key, owner.dek)


def signing_seed(state, owner):
    if owner.identity is not None:
        return owner.identity.ed25519_seed
    seed = state.vault.signing.get(owner.id)
    if seed is None:
        raise HttpError(400, f"{owner.email} has no sharing identity to sign member roles with")
    return seed


def member_target(state, member):
    """(member id, member type, X25519 public key bytes, published key id) of a grant recipient."""
    if "agent" in member:
        agent = state.agents.get(member["agent"])
        if agent is None:
            raise HttpError(404, f"no agent {member['agent']}")
        return agent.id, "agent", crypto.unb64(agent.record["x25519PublicKey"]), None
    account = state.find_account(member.get("email", ""))
    if account is None:
        raise HttpError(404, f"no account {member.get('email')}")
    if account.public_key is None:
        raise HttpError(400, f"{account.email} has published no sharing key")
    key = account.public_key
    return account.id, "user", crypto.unb64(key["x25519PublicKey"]), key["id"]


def add_member(state, owner, resource_id, kind, member) -> Grant:
    """A grant of the resource's every key epoch, sealed to the member, with a signed role."""
    role = member.get("role", EDITOR)
    if role not in ROLE_FLAGS:
        raise HttpError(400, f"role must be one of {', '.join(ROLE_FLAGS)}")
    member_id, member_type, public, public_id = member_target(state, member)
    email = member.get("email") if member_type == "user" else None
    resource = state.resources[resource_id]
    sealed = resource.member_keys.setdefault(member_id, {})
    for epoch, key in state.vault.keyring(resource_id).items():
        sealed[epoch] = crypto.seal_box(key, public)
    epoch = resource.current_epoch
    can_write, can_comment = ROLE_FLAGS[role]
    grant = Grant(resource_id, kind, owner.id, member_id, member_type, can_write, can_comment, epoch,
                  member_public_key_id=public_id, status=member.get("status", "accepted"), member_email=email)
    seal_grant(state, owner, grant, role, public)
    state.grants[grant.id] = grant
    return grant


def seal_grant(state, owner, grant, role, public):
    key = state.vault.key(grant.resource_id, grant.key_epoch)
    grant.sealed_rk = crypto.seal_box(key, public)
    payload = crypto.role_payload(signing_seed(state, owner), grant.resource_id, grant.member_id, role,
                                  grant.key_epoch)
    grant.sealed_role = crypto.seal_box(payload, public)


def rotate_resource_key(state, resource) -> int:
    """A fresh key at the next epoch, wrapped for the owner and sealed to every live member,
    as another client's rotation would leave it."""
    epoch = resource.current_epoch + 1
    if epoch > MAX_EPOCH:
        raise HttpError(409, "the key epoch is at its maximum")
    owner = state.account_by_id(resource.owner_id)
    key = crypto.random_bytes(crypto.KEY_BYTES)
    state.vault.add_key(resource.id, epoch, key)
    resource.owner_wraps[epoch] = crypto.wrap_key(key, owner.dek)
    for grant in state.grants.values():
        if grant.resource_id != resource.id or not grant.live:
            continue
        _, _, public, _ = member_target(state, grant_member_ref(grant))
        resource.member_keys.setdefault(grant.member_id, {})[epoch] = crypto.seal_box(key, public)
        grant.key_epoch = epoch
        role = EDITOR if grant.can_write else COMMENTER if grant.can_comment else VIEWER
        seal_grant(state, owner, grant, role, public)
    return epoch


def grant_member_ref(grant) -> dict:
    if grant.member_type == "agent":
        return {"agent": grant.member_id}
    return {"email": grant.member_email}


# -- tasks ---------------------------------------------------------------------------------------

def content_binding(fields) -> str:
    series = fields.get("recurrenceSeriesId")
    return f"series:{series}" if series else f"task:{fields['id']}"


def place_task_key(state, account, task, project, mode):
    """Gives a seeded task of a shared project the key its mode asks for; the (key, epoch)
    its content is sealed under."""
    if mode not in KEY_MODES:
        raise HttpError(400, f"keyMode must be one of {', '.join(KEY_MODES)}")
    project_ring_key, epoch = project_key(state, project)
    if mode == "project":
        set_resource(task, project.id)
        return project_ring_key, epoch
    set_resource(task, task.id)
    if mode == "pending":
        # Sealed under the project's key until the task gets a leaf key of its own.
        return project_ring_key, epoch
    key = crypto.random_bytes(crypto.KEY_BYTES)
    state.vault.add_key(task.id, epoch, key)
    resource = Resource(task.id, TASK, account.id)
    resource.owner_wraps[epoch] = crypto.wrap_key(key, account.dek)
    state.resources[task.id] = resource
    if mode == "legacy":
        add_legacy_wraps(state, task.id, project.id, key)
        return key, epoch
    state.resources[project.id].child_wraps.append(child_wrap(
        task.id, crypto.wrap_key_bound(key, project_ring_key, crypto.wrap_v2_aad(task.id, project.id, epoch, epoch)),
        epoch, epoch))
    return key, epoch


def add_legacy_wraps(state, task_id, project_id, key):
    """The leaf key as an older client wrapped it: under every epoch of the project's key, bound
    to "wrap-v1:{child}:{parent}:{parentEpoch}" and naming no child epoch, so the one key stands
    at each of those epochs."""
    for parent_epoch, parent_key in sorted(state.vault.keyring(project_id).items()):
        state.vault.add_key(task_id, parent_epoch, key)
        state.resources[project_id].child_wraps.append({
            "childResourceId": task_id, "parentKeyEpoch": parent_epoch,
            "wrappedChildKey": crypto.wrap_key_bound(key, parent_key, crypto.wrap_v1_aad(task_id, project_id,
                                                                                          parent_epoch))})


def place_own_key(state, account, task):
    """A task of a private project with a key of its own, as a task shared on its own has."""
    key = crypto.random_bytes(crypto.KEY_BYTES)
    state.vault.add_key(task.id, OWN_KEY_EPOCH, key)
    resource = Resource(task.id, TASK, account.id)
    resource.owner_wraps[OWN_KEY_EPOCH] = crypto.wrap_key(key, account.dek)
    state.resources[task.id] = resource
    set_resource(task, task.id)


def child_wrap(child_id, wrapped, parent_epoch, child_epoch) -> dict:
    return {"childResourceId": child_id, "wrappedChildKey": wrapped, "parentKeyEpoch": parent_epoch,
            "childKeyEpoch": child_epoch}


def set_resource(task, resource_id):
    task.fields["resourceId"] = resource_id
    task.fields["resourceKind"] = resource_kind(task.fields)


def task_key(state, task):
    """(key, epoch) that new content of a seeded task is sealed under; epoch None: the owner's
    data key."""
    if task.resource_id is None:
        return state.account_by_id(task.owner_id).dek, None
    ring = state.vault.keyring(task.resource_id)
    if not ring:  # a task still waiting for its leaf key: its project's key
        return project_key(state, state.projects[task.project_id])
    epoch = max(ring)
    return ring[epoch], epoch


def seal_task_content(state, task, content):
    document = {"title": content.get("title", ""), "details": content.get("details")}
    key, epoch = task_key(state, task)
    task.fields["encryptedContent"] = seal_document(document, key, content_binding(task.fields), epoch)


def seed_comment(state, task, author, body: str) -> StoredComment:
    comment_id = new_id()
    key, epoch = task_key(state, task)
    sealed = seal_document({"body": body}, key, f"comment:{comment_id}", epoch)
    comment = StoredComment(comment_id, author.id, author.display_name, None, sealed,
                            task.resource_id or task.id)
    task.comments.append(comment)
    return comment


def seed_attachment(state, task, file_name: str, data: bytes, content_type, under=None) -> StoredAttachment:
    """`under`: an account whose data key seals the attachment instead of the task's key."""
    attachment_id = new_id()
    key, epoch = (under.dek, None) if under is not None else task_key(state, task)
    sealed_name = seal_document({"fileName": file_name, "thumbnailDataUrl": None}, key,
                                f"attachment:{attachment_id}", epoch)
    sealed_bytes = crypto.seal_blob(data, key, f"attachmentbytes:{attachment_id}", epoch)
    attachment = StoredAttachment(attachment_id, sealed_name, content_type, None, len(sealed_bytes),
                                  sealed_bytes)
    task.attachments.append(attachment)
    return attachment


def seed_label(state, account, given: dict) -> Label:
    """A personal label: `name`, optional `id`, `color`, `description` and `contentState`."""
    label_id = given.get("id") or new_id()
    label = Label(account.id, label_id, seal_variants.seal(named_doc(given), account.dek, f"label:{label_id}",
                                                           variant=variant_of(given)))
    state.labels[label_id] = label
    return label
