"""A project's section catalogue: read with its hash and key epoch, and replaced as a whole
by a write that names the hash and epoch it read, so that a catalogue changed in between,
or a key advanced in between, is refused instead of overwritten."""
import hashlib

from . import bodies as B
from . import crypto
from .access import EDITOR, RANK, Viewer
from .keystate import current_epoch
from .project_writes import accept_name, visible_project
from .wire import AUTH_ANY, HttpError, Response

REPLACE = (("operationId", B.NEW_ID, B.REQUIRED), ("expectedCatalogHash", B.TEXT, B.REQUIRED),
           ("expectedKeyEpoch", B.I32, B.PRESENT), ("sections", B.OBJECTS, B.REQUIRED),
           ("removedSections", B.OBJECTS, B.REQUIRED))
ENTRY = (("id", B.ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED))
REMOVED = (("sectionId", B.ID, B.REQUIRED), ("moveToSectionId", B.ID, B.PRESENT))


def register(router):
    router.add("GET", "/api/projects/{id}/sections", AUTH_ANY)(get_sections)
    router.add("PUT", "/api/projects/{id}/sections", AUTH_ANY)(replace_sections)


def catalog_hash(project) -> str:
    return hashlib.sha256(crypto.compact_json([[s["id"], s.get("encryptedContent")]
                                               for s in project.sections])).hexdigest()


def key_epoch(state, project):
    """The current epoch of the key that seals the section names; None for a private project."""
    return current_epoch(state, project.resource_id) if project.resource_id else None


def get_sections(app, req):
    state = app.state
    with state.lock:
        project = visible_project(state, Viewer(state, req.principal), req.params["id"])
        return Response.json({"projectId": project.id, "sections": [dict(s) for s in project.sections],
                               "catalogHash": catalog_hash(project), "currentKeyEpoch": key_epoch(state, project)})


def editable_project(state, req):
    viewer = Viewer(state, req.principal)
    project = visible_project(state, viewer, req.params["id"])
    if RANK[viewer.project_role(project.id)] < RANK[EDITOR]:
        raise HttpError(403, f"this account may not change the sections of project {project.id}")
    return project


def check_catalogue(project, entries, removed):
    """Every current section is either kept or removed, once; new ids are fresh client ids;
    a removed section's tasks go to a section that stays."""
    ids = [e["id"] for e in entries]
    if len(set(ids)) != len(ids):
        raise HttpError(400, "sections names a section id twice")
    current = {s["id"] for s in project.sections}
    for i, entry in enumerate(entries):
        if entry["id"] not in current:
            B.NEW_ID(f"sections[{i}].id", entry["id"])
    gone = [r["sectionId"] for r in removed]
    if len(set(gone)) != len(gone):
        raise HttpError(400, "removedSections names a section twice")
    for item in removed:
        if item["sectionId"] not in current or item["sectionId"] in ids:
            raise HttpError(400, f"section {item['sectionId']} is removed but is not a current section "
                                 "left out of the catalogue")
        if item.get("moveToSectionId") is not None and item.get("moveToSectionId") not in ids:
            raise HttpError(400, f"section {item['moveToSectionId']} does not stay in the catalogue: "
                                 "it cannot receive the tasks of a removed section")
    lost = sorted(current - set(ids) - set(gone))
    if lost:
        raise HttpError(400, f"sections neither kept nor removed: {', '.join(lost)}")


def replace_sections(app, req):
    values = B.read(req.json_body(), REPLACE)
    state = app.state
    with state.lock:
        project = editable_project(state, req)
        if values["operationId"] in state.operations:
            raise HttpError(409, f"operation {values['operationId']} was already applied")
        if values["expectedCatalogHash"] != catalog_hash(project):
            raise HttpError(409, "the section catalogue has changed since it was read")
        epoch = key_epoch(state, project)
        if values.get("expectedKeyEpoch") != epoch:
            raise HttpError(409, f"expectedKeyEpoch {values['expectedKeyEpoch']} is not the current key epoch "
                                 f"{epoch} of the project's section names")
        entries = B.read_items(values["sections"], ENTRY, "sections")
        removed = B.read_items(values["removedSections"], REMOVED, "removedSections")
        check_catalogue(project, entries, removed)
        stored = {s["id"]: s.get("encryptedContent") for s in project.sections}
        for i, entry in enumerate(entries):
            # Sections kept as they are travel with their stored text; only new or renamed
            # names are sealed anew, under the project's current key.
            if stored.get(entry["id"]) != entry["encryptedContent"]:
                accept_name(state, req, project, entry["encryptedContent"], f"sections[{i}].encryptedContent",
                            f"section:{entry['id']}")
        results = [reassign(state, project, item) for item in removed]
        project.sections = [{"id": e["id"], "encryptedContent": e["encryptedContent"]} for e in entries]
        state.operations.add(values["operationId"])
        return Response.json({"projectId": project.id, "sections": [dict(s) for s in project.sections],
                              "reassignedTaskCount": sum(r["taskCount"] for r in results),
                              "removedSections": results})


def reassign(state, project, item) -> dict:
    moved = 0
    for task in state.tasks.values():
        if task.project_id == project.id and task.get("projectSectionId") == item["sectionId"]:
            task.fields["projectSectionId"] = item.get("moveToSectionId")
            moved += 1
    return {"sectionId": item["sectionId"], "moveToSectionId": item.get("moveToSectionId"), "taskCount": moved}
