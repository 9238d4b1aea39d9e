"""A project's workflow: its switch and its states, replaced as a whole. Labels are sealed by
the client under the project's key; behaviors, colours, order and the default are plaintext."""
from . import bodies as B
from .access import Viewer
from .project_writes import accept_name, visible_project
from .sections import editable_project
from .wire import AUTH_ANY, HttpError, Response

BEHAVIORS = ("NotReady", "Ready", "Waiting", "Active")
REPLACE = (("enabled", B.BOOL, B.REQUIRED), ("states", B.OBJECTS, B.REQUIRED))
STATE = (("id", B.ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED), ("behavior", B.TEXT, B.REQUIRED),
         ("isDefault", B.BOOL, B.REQUIRED), ("color", B.TEXT))


def register(router):
    router.add("GET", "/api/projects/{id}/workflow-states", AUTH_ANY)(get_workflow)
    router.add("PUT", "/api/projects/{id}/workflow-states", AUTH_ANY)(replace_workflow)


def workflow_record(project) -> dict:
    return {"projectId": project.id, "enabled": project.workflow_enabled,
            "states": [dict(s) for s in project.workflow_states]}


def get_workflow(app, req):
    state = app.state
    with state.lock:
        return Response.json(workflow_record(visible_project(state, Viewer(state, req.principal), req.params["id"])))


def check_states(project, states):
    ids = [s["id"] for s in states]
    if len(set(ids)) != len(ids):
        raise HttpError(400, "states names a state id twice")
    current = {s["id"] for s in project.workflow_states}
    for i, item in enumerate(states):
        if item["id"] not in current:
            B.NEW_ID(f"states[{i}].id", item["id"])
        if item["behavior"] not in BEHAVIORS:
            raise HttpError(400, f"states[{i}].behavior must be one of {', '.join(BEHAVIORS)}")
    if sum(1 for s in states if s["isDefault"]) > 1:
        raise HttpError(400, "at most one workflow state is the default")


def replace_workflow(app, req):
    """The states listed stay or are made, in the listed order; the others go, and their tasks
    fall back to the new default state (or to none)."""
    values = B.read(req.json_body(), REPLACE)
    state = app.state
    with state.lock:
        project = editable_project(state, req)
        states = B.read_items(values["states"], STATE, "states")
        check_states(project, states)
        stored = {s["id"]: s.get("encryptedContent") for s in project.workflow_states}
        for i, item in enumerate(states):
            if stored.get(item["id"]) != item["encryptedContent"]:
                accept_name(state, req, project, item["encryptedContent"], f"states[{i}].encryptedContent",
                            f"workflowstate:{item['id']}")
        project.workflow_states = [
            {"id": s["id"], "encryptedContent": s["encryptedContent"], "behavior": s["behavior"],
             "color": s.get("color"), "sortOrder": position, "isDefault": s["isDefault"]}
            for position, s in enumerate(states)]
        project.workflow_enabled = values["enabled"]
        kept = {s["id"] for s in states}
        fallback = next((s["id"] for s in states if s["isDefault"]), None)
        for task in state.tasks.values():
            if task.project_id == project.id and task.get("workflowStateId") not in (None, *kept):
                task.fields["workflowStateId"] = fallback
        return Response.json(workflow_record(project))
