"""Habit categories: a sealed name and icon, a plaintext colour and place. Archiving one
detaches its habits; restoring it brings back the category only."""
from . import bodies as B
from .habit_figures import category_record
from .personal_content import accept, owned
from .planner_entities import HabitCategory
from .wire import AUTH_ANY, HttpError, Response

WRITE = (("colorToken", B.TEXT), ("sortOrder", B.I32), ("encryptedContent", B.BASE64), ("id", B.NEW_ID))
DEFAULT_COLOR = "slate"


def register(router):
    router.add("GET", "/api/habits/categories", AUTH_ANY)(list_categories)
    router.add("POST", "/api/habits/categories", AUTH_ANY)(create_category)
    router.add("PUT", "/api/habits/categories/{id}", AUTH_ANY)(update_category)
    router.add("POST", "/api/habits/categories/{id}/archive", AUTH_ANY)(archive_category)
    router.add("POST", "/api/habits/categories/{id}/unarchive", AUTH_ANY)(unarchive_category)


def own_categories(state, owner_id) -> list:
    mine = [c for c in state.habit_categories.values() if c.owner_id == owner_id]
    return sorted(mine, key=lambda c: c.sort_order)


def own_category(state, req) -> HabitCategory:
    return owned(state.habit_categories, req.params["id"], req.principal.account.id, "habit category")


def list_categories(app, req):
    with app.state.lock:
        return Response.json([category_record(c) for c in own_categories(app.state, req.principal.account.id)])


def create_category(app, req):
    values = B.read(req.json_body(), WRITE)
    if "id" not in values or "encryptedContent" not in values:
        raise HttpError(400, "a new habit category needs its id and encryptedContent")
    state = app.state
    with state.lock:
        if values["id"] in state.habit_categories:
            raise HttpError(409, f"habit category {values['id']} exists")
        owner = req.principal.account.id
        sealed = accept(state, req, values["encryptedContent"], "encryptedContent", f"habitcategory:{values['id']}",
                        "habitcategory")
        order = values.get("sortOrder", 1 + max((c.sort_order for c in own_categories(state, owner)), default=-1))
        category = HabitCategory(values["id"], owner, sealed, values.get("colorToken", DEFAULT_COLOR), order)
        state.habit_categories[category.id] = category
        return Response.json(category_record(category), status=201)


def update_category(app, req):
    """Changes what the body carries; a colour or place left out stays as it is."""
    values = B.read(req.json_body(), WRITE)
    if "id" in values:
        raise HttpError(400, "the category's id is in the path; an update carries none")
    state = app.state
    with state.lock:
        category = own_category(state, req)
        if "encryptedContent" in values:
            category.sealed = accept(state, req, values["encryptedContent"], "encryptedContent",
                                     f"habitcategory:{category.id}", "habitcategory")
        category.color_token = values.get("colorToken", category.color_token)
        category.sort_order = values.get("sortOrder", category.sort_order)
        return Response.json(category_record(category))


def archive_category(app, req):
    state = app.state
    with state.lock:
        category = own_category(state, req)
        category.is_archived = True
        for habit in state.habits.values():
            if habit.category_id == category.id:
                habit.category_id = None
        return Response.json(category_record(category))


def unarchive_category(app, req):
    state = app.state
    with state.lock:
        category = own_category(state, req)
        category.is_archived = False
        return Response.json(category_record(category))
