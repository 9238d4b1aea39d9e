"""Control endpoints that seed the planner of an account the way its client would leave it
(habit categories, habits with checklists and check-ins, calendars, calendar blocks and
events mirrored from a connected calendar), and one that shows all of it."""
import datetime
import urllib.parse

from .calendar_blocks import block_record
from .calendars import account_calendars, calendar_record
from .control import PREFIX, account_for, control_body
from .dates import midnight, monday_of, parse_date, parse_time, today
from .habit_figures import category_record, habit_record
from .ids import new_id, now_text
from .planner_entities import Calendar, CalendarBlock, Habit, HabitCategory
from .recurrence import occurrence_starts
from .seal_variants import seal, variant_of
from .task_rules import canonical_frequency
from .wire import HttpError, Response, require_int

MAX_SEEDED = 100000


def register(router):
    route = lambda method, path: router.add(method, PREFIX + path)  # noqa: E731
    route("POST", "/habit-categories")(create_categories)
    route("POST", "/habits")(create_habits)
    route("POST", "/calendars")(create_calendars)
    route("POST", "/calendar-blocks")(create_blocks)
    route("GET", "/planner/{email}")(show_planner)


def items_of(body, key) -> list:
    given = body.get(key, [])
    if not isinstance(given, list) or not all(isinstance(g, dict) for g in given):
        raise HttpError(400, f"{key} must be a list of objects")
    return given


def sealed(account, doc, binding, given):
    return seal(doc, account.dek, binding, variant=variant_of(given))


def create_categories(app, req):
    """Categories of `email`: [{name, iconKey?, colorToken?, sortOrder?, id?, archived?, contentState?}]."""
    body = control_body(req)
    account = account_for(app, body)
    state = app.state
    with state.lock:
        made = []
        for given in items_of(body, "categories"):
            category_id = given.get("id") or new_id()
            doc = {"name": given.get("name", "Category"), "iconKey": given.get("iconKey", "shapes")}
            category = HabitCategory(category_id, account.id, sealed(account, doc, f"habitcategory:{category_id}",
                                                                      given),
                                     given.get("colorToken", "slate"), given.get("sortOrder", len(made)))
            category.is_archived = bool(given.get("archived", False))
            state.habit_categories[category.id] = category
            made.append(category)
        return Response.json({"categories": [category_record(c) for c in made]}, status=201)


def seed_habit(state, account, given) -> Habit:
    habit = Habit(given.get("id") or new_id(), account.id, parse_date(given.get("createdOn")) or today(state))
    doc = {"name": given.get("name", "Habit"), "description": given.get("description"), "unit": given.get("unit")}
    habit.sealed = sealed(account, doc, f"habit:{habit.id}", given)
    habit.category_id = given.get("categoryId")
    habit.cadence = given.get("cadence", "Daily")
    habit.schedule_type = given.get("scheduleType", habit.cadence)
    habit.target_per_week = given.get("targetCompletionsPerWeek", 7)
    habit.goal_type = given.get("goalType", "Completion")
    habit.goal_comparison = given.get("goalComparison", "AtLeast")
    habit.target_value = given.get("targetValue")
    habit.days_mask, habit.interval_days = given.get("scheduledDaysMask"), given.get("intervalDays")
    if given.get("archived"):
        habit.is_active, habit.archived_at = False, now_text()
    for position, text in enumerate(given.get("checklist", [])):
        item_id = new_id()
        habit.checklist.append({"id": item_id, "encryptedContent": seal({"text": text}, account.dek,
                                                                         f"habitchecklistitem:{item_id}"),
                                "sortOrder": position, "isArchived": False})
    for check_in in given.get("checkIns", []):
        seed_check_in(account, habit, check_in)
    return habit


def seed_check_in(account, habit, given):
    day = parse_date(given.get("date"))
    if day is None:
        raise HttpError(400, "a seeded check-in needs its date, YYYY-MM-DD")
    check_in_id = new_id()
    now = now_text()
    items = [habit.checklist[i]["id"] for i in given.get("checklistItems", [])]
    habit.check_ins[day.isoformat()] = {
        "id": check_in_id, "habitId": habit.id, "date": day.isoformat(), "status": given.get("status", "Complete"),
        "value": given.get("value"), "durationMinutes": given.get("durationMinutes"), "checklistItemIds": items,
        "encryptedContent": seal({"note": given.get("note")}, account.dek, f"habitcheckin:{check_in_id}"),
        "createdAt": now, "updatedAt": now}


def create_habits(app, req):
    """Habits of `email`: `habits` [{name, description?, unit?, id?, categoryId?, cadence?,
    targetCompletionsPerWeek?, goalType?, goalComparison?, targetValue?, scheduleType?,
    scheduledDaysMask?, intervalDays?, archived?, createdOn?, checklist: [texts], checkIns:
    [{date, status?, note?, value?, durationMinutes?, checklistItems: [positions]}],
    contentState?}] and `count` generated ones."""
    body = control_body(req)
    account = account_for(app, body)
    count = require_int(body, "count", 0, MAX_SEEDED, 0)
    state = app.state
    with state.lock:
        made = [seed_habit(state, account, g) for g in items_of(body, "habits")]
        made += [seed_habit(state, account, {"name": f"Habit {i + 1}"}) for i in range(count)]
        for habit in made:
            state.habits[habit.id] = habit
        day = today(state)
        return Response.json({"habits": [habit_record(state, h, monday_of(day), day) for h in made]}, status=201)


def create_calendars(app, req):
    """Calendars of `email`: [{name, id?, colorToken?, kind?, isVisible?, sortOrder?,
    archived?, default?, contentState?}]; the account's default calendar is made first."""
    body = control_body(req)
    account = account_for(app, body)
    state = app.state
    with state.lock:
        mine = account_calendars(state, account)
        made = []
        for given in items_of(body, "calendars"):
            calendar_id = given.get("id") or new_id()
            calendar = Calendar(calendar_id, account.id, sealed(account, {"name": given.get("name", "Calendar")},
                                                                f"calendar:{calendar_id}", given),
                                given.get("colorToken", "violet"), given.get("sortOrder", len(mine) + len(made)),
                                given.get("kind", "Planning"))
            calendar.is_visible = bool(given.get("isVisible", True))
            calendar.is_archived = bool(given.get("archived", False))
            state.calendars[calendar.id] = calendar
            if given.get("default"):
                for other in account_calendars(state, account):
                    other.is_default = other is calendar
            made.append(calendar)
        return Response.json({"calendars": [calendar_record(c) for c in made]}, status=201)


def seed_blocks(state, account, given) -> list:
    """A block, or the occurrences of a series, as the account's client (or, with `external`,
    a connected calendar) would have made them."""
    starts, ends = parse_time(given.get("startsAt")), parse_time(given.get("endsAt"))
    if starts is None or ends is None or ends <= starts:
        raise HttpError(400, "a seeded block needs startsAt before endsAt, ISO 8601 with a zone")
    calendar_id = given.get("calendarId") or next(c.id for c in account_calendars(state, account) if c.is_default)
    rule = {"recurrenceFrequency": canonical_frequency(given.get("recurrenceFrequency")) or "None",
            "recurrenceInterval": given.get("recurrenceInterval", 0),
            "recurrenceDaysMask": given.get("recurrenceDaysMask"), "recurrenceEndsOn": given.get("recurrenceEndsOn"),
            "recurrenceCount": given.get("recurrenceCount")}
    first_id = given.get("id") or new_id()
    series = new_id() if rule["recurrenceFrequency"] != "None" else None
    doc = {"title": given.get("title", "Block")}
    doc.update({k: given[k] for k in ("location", "description") if given.get(k)})
    content = sealed(account, doc, f"series:{series}" if series else f"calendarblock:{first_id}", given)
    made = []
    for index, moment in enumerate(occurrence_starts(starts, rule)):
        block = CalendarBlock(first_id if index == 0 else new_id(), account.id, calendar_id, content, moment,
                              moment + (ends - starts))
        block.series_id, block.rule, block.task_id = series, dict(rule), given.get("taskId")
        block.reminders = list(given.get("reminders", []))
        block.busy_status = given.get("busyStatus", "Busy")
        if given.get("external"):
            block.external = {"connectionId": f"google:{account.id}", "calendarId": "primary",
                              "googleEventId": new_id().replace("-", "")}
        state.blocks[block.id] = block
        made.append(block)
    return made


def create_blocks(app, req):
    """Blocks of `email`: `blocks` [{title, location?, description?, startsAt, endsAt, id?,
    calendarId?, taskId?, reminders?, the recurrence members, external?, busyStatus?,
    contentState?}] and `count` generated one-hour blocks, one after another from `countStart`
    (default today at midnight, UTC)."""
    body = control_body(req)
    account = account_for(app, body)
    count = require_int(body, "count", 0, MAX_SEEDED, 0)
    state = app.state
    with state.lock:
        made = [b for given in items_of(body, "blocks") for b in seed_blocks(state, account, given)]
        start = parse_time(body.get("countStart")) if body.get("countStart") else midnight(today(state))
        if start is None:
            raise HttpError(400, "countStart must be an ISO 8601 time with a zone")
        for i in range(count):
            moment = start + datetime.timedelta(hours=i)
            made += seed_blocks(state, account, {"title": f"Block {i + 1}", "startsAt": moment.isoformat(),
                                                 "endsAt": (moment + datetime.timedelta(hours=1)).isoformat()})
        return Response.json({"blocks": [block_record(state, b) for b in made]}, status=201)


def show_planner(app, req):
    """Everything of the account's planner: habits with every check-in, categories, calendars
    (archived ones too) and every stored block, in start order."""
    state = app.state
    with state.lock:
        account = state.find_account(urllib.parse.unquote(req.params["email"]))
        if account is None:
            raise HttpError(404, f"no account {req.params['email']}")
        day = today(state)
        habits = []
        for habit in (h for h in state.habits.values() if h.owner_id == account.id):
            record = habit_record(state, habit, monday_of(day), day)
            record["checkIns"] = [dict(habit.check_ins[d]) for d in sorted(habit.check_ins)]
            habits.append(record)
        blocks = sorted((b for b in state.blocks.values() if b.owner_id == account.id), key=lambda b: (b.starts, b.id))
        return Response.json({
            "habits": habits, "categories": [category_record(c) for c in state.habit_categories.values()
                                             if c.owner_id == account.id],
            "calendars": [calendar_record(c) for c in account_calendars(state, account)],
            "blocks": [block_record(state, b) for b in blocks]})
