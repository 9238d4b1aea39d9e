"""A task's subtree across the boundary of a shared project, in one request: every row,
comment and attachment re-sealed under the destination's key, the keys and wraps that
reach it, and the direct members' grants sealed again. The service checks that the
request covers the whole subtree as it is now, under one key at one epoch, and applies it
as a unit."""
from . import bodies as B
from . import crypto
from .access import EDITOR, RANK, Viewer, require_task
from .entities import PROJECT, TASK
from .keystate import blob_header, current_epoch, ensure_resource, resource_epochs
from .task_writes import descendants
from .vault import resource_key
from .wire import AUTH_ANY, HttpError, Response

MOVE = (("projectId", B.ID, B.REQUIRED), ("projectSectionId", B.ID), ("workflowStateId", B.ID),
        ("operationId", B.NEW_ID, B.REQUIRED), ("resourceKeys", B.OBJECTS, B.REQUIRED),
        ("taskRows", B.OBJECTS, B.REQUIRED), ("directMemberKeys", B.OBJECTS, B.REQUIRED),
        ("upsertWraps", B.OBJECTS, B.REQUIRED), ("deleteWraps", B.OBJECTS, B.REQUIRED),
        ("comments", B.OBJECTS, B.REQUIRED), ("attachments", B.OBJECTS, B.REQUIRED))
RESOURCE_KEY = (("resourceId", B.ID, B.REQUIRED), ("wrappedRkDek", B.BASE64, B.REQUIRED),
                ("keyEpoch", B.I32, B.REQUIRED))
ROW = (("id", B.ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED), ("resourceId", B.ID, B.REQUIRED),
       ("expectedContentVersion", B.I32, B.REQUIRED))
MEMBER_KEY = (("resourceId", B.ID, B.REQUIRED), ("memberUserId", B.ID, B.REQUIRED), ("memberType", B.TEXT, B.REQUIRED),
              ("memberPublicKeyId", B.ID), ("sealedRk", B.BASE64, B.REQUIRED), ("sealedRole", B.BASE64, B.REQUIRED),
              ("roleSignerPublicKeyId", B.ID, B.REQUIRED), ("expectedStatusVersion", B.I32, B.REQUIRED))
UPSERT_WRAP = (("parentResourceId", B.ID, B.REQUIRED), ("childResourceId", B.ID, B.REQUIRED),
               ("wrappedChildKey", B.BASE64, B.REQUIRED), ("parentKeyEpoch", B.I32, B.REQUIRED),
               ("childKeyEpoch", B.I32, B.REQUIRED))
DELETE_WRAP = (("parentResourceId", B.ID, B.REQUIRED), ("childResourceId", B.ID, B.REQUIRED))
COMMENT = (("id", B.ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED),
           ("expectedEncryptedContent", B.BASE64, B.REQUIRED))
ATTACHMENT = (("id", B.ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED),
              ("encryptedBytes", B.BASE64, B.REQUIRED), ("contentType", B.TEXT), ("sizeBytes", B.I64))


def register(router):
    router.add("POST", "/api/tasks/{id}/move-with-crypto", AUTH_ANY)(move_with_crypto)


class Move:
    """One checked move request: the body's lists, and where everything is to go."""

    def __init__(self, state, req, values):
        self.state, self.req, self.values = state, req, values
        self.viewer = Viewer(state, req.principal)
        self.task = require_task(state, self.viewer, req.params["id"])
        self.rows = [self.task] + descendants(state, self.task.id)
        self.source = state.projects.get(self.task.project_id)
        self.destination = state.projects.get(values["projectId"])
        self.items = {name: B.read_items(values[name], declared, name) for name, declared in (
            ("resourceKeys", RESOURCE_KEY), ("taskRows", ROW), ("directMemberKeys", MEMBER_KEY),
            ("upsertWraps", UPSERT_WRAP), ("deleteWraps", DELETE_WRAP), ("comments", COMMENT),
            ("attachments", ATTACHMENT))}

    @property
    def to_org(self) -> bool:
        return self.destination.org_id is not None

    def check(self):
        self.check_places()
        self.seal_resource, self.seal_epoch = self.check_keys()
        self.check_rows()
        self.check_wraps()
        self.check_comments()
        self.check_attachments()
        self.check_members()

    def check_places(self):
        task, destination = self.task, self.destination
        if task.owner_id != self.viewer.account_id:
            raise HttpError(403, "only the task's owner moves it across a shared boundary")
        if destination is None or not self.viewer.sees_project(destination):
            raise HttpError(404, f"project {self.values['projectId']} not found")
        if RANK[self.viewer.project_role(destination.id)] < RANK[EDITOR]:
            raise HttpError(403, f"this account may not add tasks to project {destination.id}")
        if destination.id == task.project_id:
            raise HttpError(400, "the task is already in that project")
        if not (destination.shared or (self.source is not None and self.source.shared)):
            raise HttpError(400, "neither project is shared: move the task with the plain move")
        if task.parent_id is not None:
            raise HttpError(409, "a subtask moves across projects only with its parent")
        if any(row.recurring for row in self.rows):
            raise HttpError(400, "a recurring task does not cross a shared boundary")
        if self.values["operationId"] in self.state.operations:
            raise HttpError(409, f"operation {self.values['operationId']} was already applied")
        section, workflow = self.values.get("projectSectionId"), self.values.get("workflowStateId")
        if section is not None and destination.section(section) is None:
            raise HttpError(400, f"section {section} is not a section of project {destination.id}")
        if workflow is not None and not destination.has_workflow_state(workflow):
            raise HttpError(400, f"workflow state {workflow} is not a state of project {destination.id}")

    def check_keys(self):
        """The key everything is re-sealed under: the organization project's current key, or
        the task's own key at a new epoch, whose owner copy the request carries."""
        keys = self.items["resourceKeys"]
        if self.to_org:
            if keys:
                raise HttpError(400, "a move into an organization project carries no key of the task's own")
            return self.destination.id, current_epoch(self.state, self.destination.id)
        if [k["resourceId"] for k in keys] != [self.task.id]:
            raise HttpError(400, f"resourceKeys must hold the one new key of task {self.task.id}")
        epoch = keys[0]["keyEpoch"]
        held = resource_epochs(self.state, self.task.id)
        if not 0 <= epoch <= 255 or any(e >= epoch for e in held):
            raise HttpError(409, f"key epoch {epoch} of task {self.task.id} is not a new epoch (held: {sorted(held)})")
        return self.task.id, epoch

    def check_sealed(self, text, field):
        if blob_header(text) != (3, self.seal_epoch):
            raise HttpError(400, f"{field} must be sealed under resource {self.seal_resource} at epoch "
                                 f"{self.seal_epoch} (scheme 3)")

    def check_rows(self):
        rows = {r["id"]: r for r in self.items["taskRows"]}
        if sorted(rows) != sorted(t.id for t in self.rows) or len(rows) != len(self.items["taskRows"]):
            raise HttpError(400, "taskRows must hold every task of the moving subtree once")
        for task in self.rows:
            row = rows[task.id]
            if row["expectedContentVersion"] != (task.get("contentVersion") or 0):
                raise HttpError(409, f"stale content: task {task.id} is at content version "
                                     f"{task.get('contentVersion') or 0}")
            if row["resourceId"] != self.seal_resource:
                raise HttpError(400, f"row {task.id} names resource {row['resourceId']}, not {self.seal_resource}")
            self.check_sealed(row["encryptedContent"], f"taskRows[{task.id}].encryptedContent")

    def check_wraps(self):
        wraps = self.items["upsertWraps"]
        destination, task = self.destination, self.task
        if destination.resource_id is None or self.to_org:
            if wraps:
                raise HttpError(400, "upsertWraps is for a move into a shared personal project")
        else:
            expected = [(destination.id, task.id, current_epoch(self.state, destination.id), self.seal_epoch)]
            given = [(w["parentResourceId"], w["childResourceId"], w["parentKeyEpoch"], w["childKeyEpoch"])
                     for w in wraps]
            if given != expected:
                raise HttpError(409 if [g[:2] for g in given] == [e[:2] for e in expected] else 400,
                                f"upsertWraps must wrap task {task.id} at epoch {self.seal_epoch} under project "
                                f"{destination.id} at its current epoch {expected[0][2]}")
        deleted = {(w["parentResourceId"], w["childResourceId"]) for w in self.items["deleteWraps"]}
        if self.source is not None and self.source.id in self.state.resources:
            left = self.state.resources[self.source.id].wraps_of(task.id)
            if left and (self.source.id, task.id) not in deleted:
                raise HttpError(400, f"deleteWraps must remove the wraps of task {task.id} under project "
                                     f"{self.source.id}")

    def check_comments(self):
        stored = {c.id: c for t in self.rows for c in t.comments}
        given = {c["id"]: c for c in self.items["comments"]}
        if sorted(given) != sorted(stored) or len(given) != len(self.items["comments"]):
            raise HttpError(400, "comments must hold every comment of the moving subtree once")
        for comment_id, item in given.items():
            if item["expectedEncryptedContent"] != stored[comment_id].sealed:
                raise HttpError(409, f"comment {comment_id} changed since it was read")
            self.check_sealed(item["encryptedContent"], f"comments[{comment_id}].encryptedContent")

    def check_attachments(self):
        stored = {a.id: a for t in self.rows for a in t.attachments}
        given = {a["id"]: a for a in self.items["attachments"]}
        if sorted(given) != sorted(stored) or len(given) != len(self.items["attachments"]):
            raise HttpError(400, "attachments must hold every attachment of the moving subtree once")
        for attachment_id, item in given.items():
            self.check_sealed(item["encryptedContent"], f"attachments[{attachment_id}].encryptedContent")
            self.check_sealed(item["encryptedBytes"], f"attachments[{attachment_id}].encryptedBytes")
            size = len(crypto.unb64(item["encryptedBytes"]))
            if item.get("sizeBytes") != size:
                raise HttpError(400, f"attachments[{attachment_id}].sizeBytes must be the {size} sealed bytes")

    def direct_grants(self):
        return [g for g in self.state.grants.values()
                if g.kind == "task" and g.resource_id == self.task.id and g.status == "accepted"]

    def check_members(self):
        grants = {g.member_id: g for g in self.direct_grants()}
        given = self.items["directMemberKeys"]
        if grants and self.to_org:
            raise HttpError(400, "a move into an organization project cannot carry direct task-member keys")
        if sorted(m["memberUserId"] for m in given) != sorted(grants):
            raise HttpError(400, "directMemberKeys must re-seal every direct member's grant once")
        signer = self.req.principal.account.public_key
        for item in given:
            grant = grants[item["memberUserId"]]
            public_id = member_key_id(self.state, grant)
            if item["resourceId"] != self.task.id or item["memberType"] != grant.member_type:
                raise HttpError(400, f"the key of member {grant.member_id} is for task {self.task.id}, "
                                     f"a {grant.member_type}")
            if item.get("memberPublicKeyId") != public_id or item["expectedStatusVersion"] != grant.status_version:
                raise HttpError(409, f"the grant of member {grant.member_id} changed since it was read")
            if signer is None or item["roleSignerPublicKeyId"] != signer["id"]:
                raise HttpError(409, "the role is signed with a key that is not the owner's current sharing key")

    def apply(self):
        state, req, task = self.state, self.req, self.task
        expect = resource_key(self.seal_resource, self.seal_epoch)
        for key in self.items["resourceKeys"]:
            state.vault.learn_owner_wrap(req, "resourceKeys.wrappedRkDek", key["wrappedRkDek"], req.principal.account,
                                         task.id, key["keyEpoch"])
            ensure_resource(state, task.id, TASK, task.owner_id).owner_wraps[key["keyEpoch"]] = key["wrappedRkDek"]
        for wrap in self.items["deleteWraps"]:
            parent = state.resources.get(wrap["parentResourceId"])
            if parent is not None:
                parent.child_wraps = [w for w in parent.child_wraps if w["childResourceId"] != wrap["childResourceId"]]
        for wrap in self.items["upsertWraps"]:
            state.vault.learn_child_wrap(req, "upsertWraps.wrappedChildKey", wrap["wrappedChildKey"], task.id,
                                         wrap["parentResourceId"], wrap["parentKeyEpoch"], wrap["childKeyEpoch"])
            state.resources[wrap["parentResourceId"]].child_wraps.append(
                {k: wrap[k] for k in ("childResourceId", "wrappedChildKey", "parentKeyEpoch", "childKeyEpoch")})
        self.apply_rows(expect)
        self.apply_members()
        state.operations.add(self.values["operationId"])

    def apply_rows(self, expect):
        state, req = self.state, self.req
        rows = {r["id"]: r for r in self.items["taskRows"]}
        comments = {c["id"]: c for c in self.items["comments"]}
        attachments = {a["id"]: a for a in self.items["attachments"]}
        account = req.principal.account
        for task in self.rows:
            row = rows[task.id]
            state.vault.open_content(req, f"taskRows[{task.id}].encryptedContent", row["encryptedContent"],
                                     f"task:{task.id}", account, expect)
            task.fields.update(encryptedContent=row["encryptedContent"], projectId=self.destination.id,
                               contentVersion=(task.get("contentVersion") or 0) + 1, resourceId=self.seal_resource,
                               resourceKind=PROJECT if self.to_org else TASK,
                               projectSectionId=self.values.get("projectSectionId") if task is self.task else None,
                               workflowStateId=self.values.get("workflowStateId") if task is self.task else None)
            for comment in task.comments:
                item = comments[comment.id]
                state.vault.open_content(req, f"comments[{comment.id}].encryptedContent", item["encryptedContent"],
                                         f"comment:{comment.id}", account, expect)
                comment.sealed, comment.resource_id = item["encryptedContent"], self.seal_resource
            for attachment in task.attachments:
                item = attachments[attachment.id]
                state.vault.open_content(req, f"attachments[{attachment.id}].encryptedContent",
                                         item["encryptedContent"], f"attachment:{attachment.id}", account, expect)
                sealed = crypto.unb64(item["encryptedBytes"])
                state.vault.open_bytes(req, f"attachments[{attachment.id}].encryptedBytes", sealed,
                                       f"attachmentbytes:{attachment.id}", account, expect)
                attachment.sealed_name, attachment.sealed_bytes, attachment.size = (
                    item["encryptedContent"], sealed, len(sealed))

    def apply_members(self):
        state, req = self.state, self.req
        grants = {g.member_id: g for g in self.direct_grants()}
        resource = state.resources.get(self.task.id)
        for item in self.items["directMemberKeys"]:
            grant = grants[item["memberUserId"]]
            state.vault.learn_sealed_key(req, f"directMemberKeys[{grant.member_id}].sealedRk", item["sealedRk"],
                                         grant.member_id, self.task.id, self.seal_epoch)
            state.vault.check_role(req, f"directMemberKeys[{grant.member_id}].sealedRole", item["sealedRole"],
                                   grant.member_id, req.principal.account.public_key)
            grant.sealed_rk, grant.sealed_role, grant.key_epoch = item["sealedRk"], item["sealedRole"], self.seal_epoch
            resource.member_keys.setdefault(grant.member_id, {})[self.seal_epoch] = item["sealedRk"]


def member_key_id(state, grant):
    if grant.member_type == "agent":
        return None
    account = state.account_by_id(grant.member_id)
    return account.public_key["id"] if account and account.public_key else None


def move_with_crypto(app, req):
    values = B.read(req.json_body(), MOVE)
    with app.state.lock:
        move = Move(app.state, req, values)
        move.check()
        move.apply()
        return Response.empty()
