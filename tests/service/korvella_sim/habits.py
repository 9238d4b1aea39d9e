"""Habits and their check-ins. Names, descriptions, checklist texts and notes come sealed
under the account key; cadence, goal, schedule and check-in figures are plaintext."""
from . import bodies as B
from .dates import monday_of, parse_date, today
from .habit_figures import habit_record
from .ids import new_id, now_text
from .personal_content import accept, number, one_of, owned
from .planner_entities import Habit
from .wire import AUTH_ANY, HttpError, Response

CADENCES = ("Daily", "WeeklyTarget")
GOAL_TYPES = ("Completion", "Quantity", "Duration", "Limit", "Checklist")
COMPARISONS = ("AtLeast", "AtMost", "Exactly", "AnyValue")
SCHEDULES = ("Daily", "WeeklyTarget", "SpecificDays", "EveryXDays", "MonthlyTarget")
STATUSES = ("Complete", "Partial", "Missed")
METADATA = (
    ("encryptedContent", B.BASE64, B.REQUIRED), ("habitCategoryId", B.ID), ("cadence", B.TEXT, B.REQUIRED),
    ("targetCompletionsPerWeek", B.I32, B.REQUIRED), ("goalType", B.TEXT, B.REQUIRED),
    ("goalComparison", B.TEXT, B.REQUIRED), ("targetValue", number), ("scheduleType", B.TEXT),
    ("scheduledDaysMask", B.I32), ("intervalDays", B.I32), ("encryptedChecklistItems", B.OBJECTS),
)
CREATE = (("id", B.NEW_ID, B.REQUIRED),) + METADATA
ITEM = (("id", B.ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED))
CHECK_IN = (("status", B.TEXT, B.REQUIRED), ("value", number), ("durationMinutes", B.I32),
            ("checklistItemIds", B.IDS), ("encryptedContent", B.BASE64), ("id", B.ID))


def register(router):
    router.add("GET", "/api/habits/", AUTH_ANY)(list_habits)
    router.add("POST", "/api/habits/", AUTH_ANY)(create_habit)
    router.add("PUT", "/api/habits/{id}", AUTH_ANY)(update_habit)
    router.add("DELETE", "/api/habits/{id}", AUTH_ANY)(delete_habit)
    router.add("POST", "/api/habits/{id}/archive", AUTH_ANY)(archive_habit)
    router.add("POST", "/api/habits/{id}/unarchive", AUTH_ANY)(unarchive_habit)
    router.add("PUT", "/api/habits/{id}/check-ins/{date}", AUTH_ANY)(put_check_in)
    router.add("DELETE", "/api/habits/{id}/check-ins/{date}", AUTH_ANY)(delete_check_in)


def answer(state, habit, status=200) -> Response:
    day = today(state)
    return Response.json(habit_record(state, habit, monday_of(day), day), status=status)


def own_habit(state, req) -> Habit:
    return owned(state.habits, req.params["id"], req.principal.account.id, "habit")


# -- listing ---------------------------------------------------------------------------------------

def list_habits(app, req):
    """The account's habits with the figures of the week from weekStart (else the current
    week, Monday first); archived ones only with includeArchived=true; include=all adds the
    checklists and the week's check-ins."""
    week = req.query_param("weekStart")
    include = req.query_param("include")
    archived = req.query_param("includeArchived")
    if week is not None and parse_date(week) is None:
        raise HttpError(400, "weekStart must be a day written YYYY-MM-DD")
    if include not in (None, "all") or archived not in (None, "true"):
        raise HttpError(400, "include must be all and includeArchived true when given")
    state = app.state
    with state.lock:
        day = today(state)
        start = parse_date(week) if week else monday_of(day)
        owner = req.principal.account.id
        return Response.json([habit_record(state, h, start, day, include == "all") for h in state.habits.values()
                              if h.owner_id == owner and (h.is_active or archived)])


# -- writes --------------------------------------------------------------------------------------

def apply_metadata(state, req, habit, values, new_items_only=False):
    """Checks the metadata and checklist of a create or full update, then sets them."""
    cadence = one_of("cadence", values["cadence"], CADENCES)
    schedule = one_of("scheduleType", values.get("scheduleType", cadence), SCHEDULES)
    one_of("goalType", values["goalType"], GOAL_TYPES)
    one_of("goalComparison", values["goalComparison"], COMPARISONS)
    if not 1 <= values["targetCompletionsPerWeek"] <= 7:
        raise HttpError(400, "targetCompletionsPerWeek must be from 1 to 7")
    mask, interval = values.get("scheduledDaysMask"), values.get("intervalDays")
    if (schedule == "SpecificDays" or mask is not None) and not (mask is not None and 1 <= mask <= 127):
        raise HttpError(400, "a SpecificDays schedule needs scheduledDaysMask from 1 to 127")
    if (schedule == "EveryXDays" or interval is not None) and not (interval is not None and 1 <= interval <= 365):
        raise HttpError(400, "an EveryXDays schedule needs intervalDays from 1 to 365")
    category_id = values.get("habitCategoryId")
    if category_id is not None:
        category = state.habit_categories.get(category_id)
        if category is None or category.owner_id != req.principal.account.id:
            raise HttpError(400, f"habit category {category_id} is not a category of this account")
        if category.is_archived:
            raise HttpError(409, f"habit category {category_id} is archived")
    items = checklist(state, req, habit, values, new_items_only)
    habit.sealed = accept(state, req, values["encryptedContent"], "encryptedContent", f"habit:{habit.id}", "habit")
    habit.category_id, habit.cadence, habit.schedule_type = category_id, cadence, schedule
    habit.target_per_week, habit.goal_type = values["targetCompletionsPerWeek"], values["goalType"]
    habit.goal_comparison, habit.target_value = values["goalComparison"], values.get("targetValue")
    habit.days_mask, habit.interval_days = mask, interval
    if items is not None:
        habit.checklist = items


def checklist(state, req, habit, values, new_items_only):
    """The checklist a write gives (None: it keeps the current one): each item sealed under its
    own id; an item with an id the habit has keeps it, any other id must be a fresh client id."""
    given = values.get("encryptedChecklistItems")
    if given is None:
        return None
    items = B.read_items(given, ITEM, "encryptedChecklistItems")
    ids = [item["id"] for item in items]
    if len(set(ids)) != len(ids):
        raise HttpError(400, "encryptedChecklistItems names an item twice")
    current = set() if new_items_only else {item["id"] for item in habit.checklist}
    made = []
    for i, item in enumerate(items):
        field = f"encryptedChecklistItems[{i}]"
        if item["id"] not in current:
            B.NEW_ID(f"{field}.id", item["id"])
        accept(state, req, item["encryptedContent"], f"{field}.encryptedContent",
               f"habitchecklistitem:{item['id']}", "habitchecklistitem")
        made.append({"id": item["id"], "encryptedContent": item["encryptedContent"], "sortOrder": i,
                     "isArchived": False})
    return made


def create_habit(app, req):
    values = B.read(req.json_body(), CREATE)
    state = app.state
    with state.lock:
        if values["id"] in state.habits:
            raise HttpError(409, f"habit {values['id']} exists")
        habit = Habit(values["id"], req.principal.account.id, today(state))
        apply_metadata(state, req, habit, values, new_items_only=True)
        state.habits[habit.id] = habit
        return answer(state, habit, 201)


def update_habit(app, req):
    """A full update: the metadata is replaced as given (an absent optional member clears it);
    a checklist, when given, replaces the current one (items left out go)."""
    values = B.read(req.json_body(), METADATA)
    state = app.state
    with state.lock:
        habit = own_habit(state, req)
        apply_metadata(state, req, habit, values)
        return answer(state, habit)


def archive_habit(app, req):
    state = app.state
    with state.lock:
        habit = own_habit(state, req)
        if habit.is_active:
            habit.is_active, habit.archived_at = False, now_text()
        return answer(state, habit)


def unarchive_habit(app, req):
    state = app.state
    with state.lock:
        habit = own_habit(state, req)
        habit.is_active, habit.archived_at = True, None
        return answer(state, habit)


def delete_habit(app, req):
    state = app.state
    with state.lock:
        del state.habits[own_habit(state, req).id]
        return Response.empty()


# -- check-ins -----------------------------------------------------------------------------------

def check_in_day(req):
    day = parse_date(req.params["date"])
    if day is None:
        raise HttpError(400, "the check-in's day must be written YYYY-MM-DD")
    return day.isoformat()


def put_check_in(app, req):
    """One check-in per habit and day: a write on a day that has one replaces it under its id."""
    values = B.read(req.json_body(), CHECK_IN)
    day = check_in_day(req)
    one_of("status", values["status"], STATUSES)
    if values.get("durationMinutes", 0) < 0:
        raise HttpError(400, "durationMinutes cannot be negative")
    state = app.state
    with state.lock:
        habit = own_habit(state, req)
        if not habit.is_active:
            raise HttpError(409, f"habit {habit.id} is archived; restore it before checking in")
        existing = habit.check_ins.get(day)
        check_in_id = values.get("id") or (existing["id"] if existing else new_id())
        if existing is not None and check_in_id != existing["id"]:
            raise HttpError(409, f"the check-in of {day} is {existing['id']}; a write for that day names it")
        if existing is None and "id" in values:
            B.NEW_ID("id", check_in_id)
        items = {item["id"] for item in habit.checklist if not item["isArchived"]}
        strangers = [i for i in values.get("checklistItemIds", []) if i not in items]
        if strangers:
            raise HttpError(400, f"not checklist items of habit {habit.id}: {', '.join(strangers)}")
        sealed = values.get("encryptedContent")
        if sealed is not None:
            accept(state, req, sealed, "encryptedContent", f"habitcheckin:{check_in_id}", "habitcheckin")
        now = now_text()
        habit.check_ins[day] = {
            "id": check_in_id, "habitId": habit.id, "date": day, "status": values["status"],
            "value": values.get("value"), "durationMinutes": values.get("durationMinutes"),
            "checklistItemIds": list(values.get("checklistItemIds", [])), "encryptedContent": sealed,
            "createdAt": existing["createdAt"] if existing else now, "updatedAt": now}
        return Response.json(dict(habit.check_ins[day]), status=200 if existing else 201)


def delete_check_in(app, req):
    """Clears the day's check-in; a day without one is already clear."""
    day = check_in_day(req)
    state = app.state
    with state.lock:
        own_habit(state, req).check_ins.pop(day, None)
        return Response.empty()
