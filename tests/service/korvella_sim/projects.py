"""The project listing: the account's own projects and those shared with it."""
from .access import Viewer
from .wire import AUTH_ANY, HttpError, Response


def register(router):
    router.add("GET", "/api/projects/", AUTH_ANY)(list_projects)
    router.add("GET", "/api/projects/{id}/labels", AUTH_ANY)(list_project_labels)


def project_record(project) -> dict:
    return {
        "id": project.id, "name": None, "encryptedContent": project.sealed_name,
        "resourceId": project.resource_id, "orgId": project.org_id,
        "workflowEnabled": project.workflow_enabled, "sortOrder": project.sort_order,
        "taskKeysEnabled": project.task_key_prefix is not None,
        "encryptedTaskKeyPrefix": project.task_key_prefix,
        "sections": [dict(s) for s in project.sections],
        "workflowStates": [dict(s) for s in project.workflow_states],
    }


def list_projects(app, req):
    with app.state.lock:
        viewer = Viewer(app.state, req.principal)
        shown = [p for p in app.state.projects.values() if viewer.sees_project(p)]
        shown.sort(key=lambda p: (p.sort_order, p.id))
        return Response.json([project_record(p) for p in shown])


def list_project_labels(app, req):
    """A project's labels; the simulator keeps none yet, so a visible project has an empty list."""
    with app.state.lock:
        project = app.state.projects.get(req.params["id"])
        if project is None or not Viewer(app.state, req.principal).sees_project(project):
            raise HttpError(404, f"project {req.params['id']} not found")
        return Response.json([])
