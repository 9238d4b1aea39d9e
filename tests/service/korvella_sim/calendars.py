"""Calendars: named containers of calendar blocks. The name is sealed under the account key;
colour, visibility, place, kind and the default and archived flags are plaintext. Every
account has one default calendar, made with its first calendar request, which can be neither
archived nor deleted; a calendar becomes the default only by being made it."""
from . import bodies as B
from .ids import new_id
from .personal_content import accept, one_of, owned
from .planner_entities import Calendar
from .seal_variants import seal
from .wire import AUTH_ANY, HttpError, Response

KINDS = ("Planning", "Subscription", "GoogleProjected")
PALETTE = ("sky", "crimson", "amber", "emerald", "violet", "slate")
DEFAULT_NAME = "Calendar"
CREATE = (("id", B.NEW_ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED), ("colorToken", B.TEXT),
          ("isVisible", B.BOOL), ("sortOrder", B.I32), ("kind", B.TEXT))
UPDATE = (("colorToken", B.TEXT), ("isVisible", B.BOOL), ("sortOrder", B.I32), ("kind", B.TEXT),
          ("isDefault", B.BOOL))
RESEAL = (("encryptedContent", B.BASE64, B.REQUIRED),)


def register(router):
    router.add("GET", "/api/calendars", AUTH_ANY)(list_calendars)
    router.add("POST", "/api/calendars", AUTH_ANY)(create_calendar)
    router.add("PUT", "/api/calendars/{id}", AUTH_ANY)(update_calendar)
    router.add("DELETE", "/api/calendars/{id}", AUTH_ANY)(delete_calendar)
    router.add("POST", "/api/calendars/{id}/reseal", AUTH_ANY)(reseal_calendar)
    router.add("POST", "/api/calendars/{id}/archive", AUTH_ANY)(archive_calendar)
    router.add("POST", "/api/calendars/{id}/unarchive", AUTH_ANY)(unarchive_calendar)


def calendar_record(calendar) -> dict:
    return {"id": calendar.id, "encryptedContent": calendar.sealed, "colorToken": calendar.color_token,
            "isVisible": calendar.is_visible, "sortOrder": calendar.sort_order, "kind": calendar.kind,
            "isDefault": calendar.is_default, "isArchived": calendar.is_archived}


def account_calendars(state, account) -> list:
    """The account's calendars in their order, the default one made first when it has none."""
    mine = [c for c in state.calendars.values() if c.owner_id == account.id]
    if not mine:
        calendar_id = new_id()
        default = Calendar(calendar_id, account.id, seal({"name": DEFAULT_NAME}, account.dek,
                                                         f"calendar:{calendar_id}"), PALETTE[0], 0)
        default.is_default = True
        state.calendars[default.id] = default
        mine = [default]
    return sorted(mine, key=lambda c: c.sort_order)


def default_calendar(state, account) -> Calendar:
    return next(c for c in account_calendars(state, account) if c.is_default)


def own_calendar(state, req) -> Calendar:
    account_calendars(state, req.principal.account)
    return owned(state.calendars, req.params["id"], req.principal.account.id, "calendar")


def list_calendars(app, req):
    archived = req.query_param("includeArchived")
    if archived not in (None, "true"):
        raise HttpError(400, "includeArchived must be true when given")
    with app.state.lock:
        return Response.json([calendar_record(c) for c in account_calendars(app.state, req.principal.account)
                              if archived or not c.is_archived])


def create_calendar(app, req):
    values = B.read(req.json_body(), CREATE)
    state = app.state
    with state.lock:
        if values["id"] in state.calendars:
            raise HttpError(409, f"calendar {values['id']} exists")
        mine = account_calendars(state, req.principal.account)
        sealed = accept(state, req, values["encryptedContent"], "encryptedContent", f"calendar:{values['id']}")
        calendar = Calendar(values["id"], req.principal.account.id, sealed,
                            values.get("colorToken", PALETTE[len(mine) % len(PALETTE)]),
                            values.get("sortOrder", 1 + max(c.sort_order for c in mine)),
                            one_of("kind", values.get("kind", "Planning"), KINDS))
        calendar.is_visible = values.get("isVisible", True)
        state.calendars[calendar.id] = calendar
        return Response.json(calendar_record(calendar), status=201)


def update_calendar(app, req):
    values = B.read(req.json_body(), UPDATE)
    if "kind" in values:
        one_of("kind", values["kind"], KINDS)
    if values.get("isDefault") is False:
        raise HttpError(400, "a calendar stops being the default only when another one is made the default")
    state = app.state
    with state.lock:
        calendar = own_calendar(state, req)
        if values.get("isDefault") and calendar.is_archived:
            raise HttpError(409, f"calendar {calendar.id} is archived and cannot be the default")
        calendar.color_token = values.get("colorToken", calendar.color_token)
        calendar.is_visible = values.get("isVisible", calendar.is_visible)
        calendar.sort_order = values.get("sortOrder", calendar.sort_order)
        calendar.kind = values.get("kind", calendar.kind)
        if values.get("isDefault"):
            for other in account_calendars(state, req.principal.account):
                other.is_default = other is calendar
        return Response.json(calendar_record(calendar))


def reseal_calendar(app, req):
    values = B.read(req.json_body(), RESEAL)
    state = app.state
    with state.lock:
        calendar = own_calendar(state, req)
        calendar.sealed = accept(state, req, values["encryptedContent"], "encryptedContent",
                                 f"calendar:{calendar.id}")
        return Response.empty()


def archive_calendar(app, req):
    state = app.state
    with state.lock:
        calendar = own_calendar(state, req)
        if calendar.is_default:
            raise HttpError(409, "the default calendar cannot be archived")
        calendar.is_archived, calendar.is_visible = True, False
        return Response.json(calendar_record(calendar))


def unarchive_calendar(app, req):
    state = app.state
    with state.lock:
        calendar = own_calendar(state, req)
        calendar.is_archived, calendar.is_visible = False, True
        return Response.json(calendar_record(calendar))


def delete_calendar(app, req):
    """Removes a calendar; its blocks move to the default calendar."""
    state = app.state
    with state.lock:
        calendar = own_calendar(state, req)
        if calendar.is_default:
            raise HttpError(409, "the default calendar cannot be deleted")
        default = default_calendar(state, req.principal.account)
        for block in state.blocks.values():
            if block.calendar_id == calendar.id:
                block.calendar_id = default.id
        del state.calendars[calendar.id]
        return Response.empty()
