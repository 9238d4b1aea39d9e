"""Who may see and change what: the roles a principal holds on projects and tasks.

A task's owner and the owner of its project hold every right; a member holds the role of
its accepted grant on the project, or on the task's own resource (a task shared on its
own, with the subtasks that inherit its key). An agent acts with its account's rights, but
one that holds no copy of the account key is a member like any other: it holds the roles of
the grants made to it, on projects and on tasks, and its account's rights on the tasks
assigned to it.
"""
from .wire import HttpError

OWNER, EDITOR, COMMENTER, VIEWER = "owner", "editor", "commenter", "viewer"
RANK = {VIEWER: 1, COMMENTER: 2, EDITOR: 3, OWNER: 4}


def grant_role(grant) -> str:
    if grant.can_write:
        return EDITOR
    return COMMENTER if grant.can_comment else VIEWER


def stronger(a, b):
    if a is None:
        return b
    if b is None:
        return a
    return a if RANK[a] >= RANK[b] else b


def account_projects(state, account_id) -> dict:
    roles = {p.id: OWNER for p in state.projects.values() if p.owner_id == account_id}
    # The members of an organization work in its projects.
    for project in state.projects.values():
        org = state.orgs.get(project.org_id) if project.org_id else None
        if org is not None and org.role(account_id) is not None:
            roles[project.id] = stronger(roles.get(project.id), EDITOR)
    return roles


class Roles:
    """The roles held on projects and on task resources by a set of member ids."""

    def __init__(self, state, member_ids, project_roles):
        self.projects, self.resources = project_roles, {}
        for grant in state.grants.values():
            if grant.status != "accepted" or grant.member_id not in member_ids:
                continue
            target = self.projects if grant.kind == "project" else self.resources
            target[grant.resource_id] = stronger(target.get(grant.resource_id), grant_role(grant))

    def of(self, task):
        return stronger(self.projects.get(task.project_id),
                        self.resources.get(task.resource_id) if task.resource_id else None)


class Viewer:
    """The rights of one principal, gathered once per request."""

    def __init__(self, state, principal):
        self.principal = principal
        self.account_id = principal.account.id
        self.agent_only = (principal.agent.id if principal.is_agent and principal.agent.sealed_dek is None
                           else None)
        if self.agent_only is None:
            ids = {self.account_id} | ({principal.agent.id} if principal.is_agent else set())
            self.roles, self.assigned = Roles(state, ids, account_projects(state, self.account_id)), None
        else:
            self.roles = Roles(state, {self.agent_only}, {})
            # On a task assigned to it, the agent acts with the account's rights.
            self.assigned = Roles(state, {self.account_id}, account_projects(state, self.account_id))
        self.project_roles, self.resource_roles = self.roles.projects, self.roles.resources

    def project_role(self, project_id):
        return self.project_roles.get(project_id)

    def task_role(self, task):
        if self.agent_only is None:
            return OWNER if task.owner_id == self.account_id else self.roles.of(task)
        assigned = None
        if task.get("assigneeAgentId") == self.agent_only:
            assigned = OWNER if task.owner_id == self.account_id else self.assigned.of(task)
        return stronger(self.roles.of(task), assigned)

    def sees(self, task) -> bool:
        return self.task_role(task) is not None

    def sees_project(self, project) -> bool:
        return project.id in self.project_roles


def require_task(state, viewer, task_id):
    """The task, or 404 for a task that does not exist or is not the principal's to see."""
    task = state.tasks.get(task_id)
    if task is None or not viewer.sees(task):
        raise HttpError(404, f"task {task_id} not found")
    return task


def require_role(viewer, task, needed):
    role = viewer.task_role(task)
    if RANK.get(role, 0) < RANK[needed]:
        raise HttpError(403, f"this needs the {needed} role on task {task.id}")
    return role
