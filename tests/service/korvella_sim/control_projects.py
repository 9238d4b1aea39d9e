"""Seeding many projects in one control call, for listings of realistic size."""
from . import seed
from .control import PREFIX, account_for, control_body
from .projects import project_record
from .wire import HttpError, Response, require_int

MAX_SEEDED = 100000


def register(router):
    router.add("POST", PREFIX + "/projects/batch")(create_projects)


def create_projects(app, req):
    """Projects of `email`: `projects` (each with the options of POST /projects) and `count`
    more named "Project 1", "Project 2" ...; answers their records."""
    body = control_body(req)
    account = account_for(app, body)
    given = body.get("projects", [])
    if not isinstance(given, list) or not all(isinstance(g, dict) for g in given):
        raise HttpError(400, "projects must be a list of objects")
    count = require_int(body, "count", 0, MAX_SEEDED, 0)
    with app.state.lock:
        made = [seed.seed_project(app.state, account, g) for g in given]
        made += [seed.seed_project(app.state, account, {"name": f"Project {i + 1}"}) for i in range(count)]
        return Response.json({"projects": [project_record(p) for p in made]}, status=201)
