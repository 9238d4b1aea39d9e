"""The project listing: the account's own projects and those shared with it."""
from .access import Viewer
from .wire import AUTH_ANY, Response


def register(router):
    router.add("GET", "/api/projects/", AUTH_ANY)(list_projects)


def project_record(project) -> dict:
    return {
        "id": project.id, "name": project.plain_name, "encryptedContent": project.sealed_name,
        "resourceId": project.resource_id, "orgId": project.org_id,
        "workflowEnabled": project.workflow_enabled, "sortOrder": project.sort_order,
        "taskKeysEnabled": project.task_key_prefix is not None,
        "encryptedTaskKeyPrefix": project.task_key_prefix,
        "sections": [dict(s) for s in project.sections],
        "workflowStates": [dict(s) for s in project.workflow_states],
    }


def next_sort_order(state, owner_id) -> int:
    """The place after the owner's last project; the Inbox keeps 0 and sorts first."""
    return 1 + max((p.sort_order for p in state.projects.values() if p.owner_id == owner_id), default=0)


def list_projects(app, req):
    with app.state.lock:
        viewer = Viewer(app.state, req.principal)
        inbox = req.principal.account.inbox_project_id
        shown = [p for p in app.state.projects.values() if viewer.sees_project(p)]
        shown.sort(key=lambda p: (p.id != inbox, p.sort_order))
        return Response.json([project_record(p) for p in shown])

