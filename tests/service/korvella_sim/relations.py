"""Typed links between tasks; a custom relation carries a label sealed under the account key."""
from . import bodies as B
from .access import EDITOR, Viewer, require_role, require_task
from .entities import Relation
from .keystate import blob_header
from .task_records import is_active_blocker, relation_record
from .task_rules import RELATION_KINDS
from .vault import account_key
from .wire import AUTH_ANY, HttpError, Response

CREATE = (("id", B.NEW_ID, B.REQUIRED), ("targetTaskId", B.ID, B.REQUIRED), ("kind", B.TEXT, B.REQUIRED),
          ("encryptedContent", B.BASE64))


def register(router):
    router.add("GET", "/api/tasks/{id}/relations", AUTH_ANY)(list_relations)
    router.add("POST", "/api/tasks/{id}/relations", AUTH_ANY)(create_relation)
    router.add("DELETE", "/api/tasks/{id}/relations/{relationId}", AUTH_ANY)(delete_relation)


def list_relations(app, req):
    state = app.state
    with state.lock:
        task = require_task(state, Viewer(state, req.principal), req.params["id"])
        outgoing = [r for r in state.relations.values() if r.source_id == task.id]
        incoming = [r for r in state.relations.values() if r.target_id == task.id]
        return Response.json({
            "outgoing": [relation_record(state, r) for r in outgoing],
            "incoming": [relation_record(state, r) for r in incoming],
            "activeBlockers": [relation_record(state, r) for r in incoming if is_active_blocker(state, r)],
        })


def create_relation(app, req):
    values = B.read(req.json_body(), CREATE)
    kind = values["kind"]
    if kind not in RELATION_KINDS:
        raise HttpError(400, f"kind must be one of {', '.join(RELATION_KINDS)}")
    if (kind == "Custom") != ("encryptedContent" in values):
        raise HttpError(400, "a Custom relation carries a sealed label, and only a Custom relation does")
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        source = require_task(state, viewer, req.params["id"])
        require_role(viewer, source, EDITOR)
        target = require_task(state, viewer, values["targetTaskId"])
        if target.id == source.id:
            raise HttpError(400, "a task is not related to itself")
        if values["id"] in state.relations:
            raise HttpError(409, f"relation {values['id']} exists")
        label = values.get("encryptedContent")
        if label is not None:
            # The label is the account's own: sealed under its data key, whatever the tasks' keys.
            if blob_header(label) is None or blob_header(label)[0] != 2:
                raise HttpError(400, "a relation label is sealed under the account key (scheme 2)")
            state.vault.open_content(req, "encryptedContent", label, f"taskrelation:{values['id']}",
                                     req.principal.account, account_key(req.principal.account))
        relation = Relation(values["id"], source.id, target.id, kind, label)
        state.relations[relation.id] = relation
        return Response.json(relation_record(state, relation), status=201)


def delete_relation(app, req):
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        relation = state.relations.get(req.params["relationId"])
        if relation is None or task.id not in (relation.source_id, relation.target_id):
            raise HttpError(404, f"relation {req.params['relationId']} not found on task {task.id}")
        require_role(viewer, task, EDITOR)
        del state.relations[relation.id]
        return Response.empty()
