"""Calendar blocks: a start and an end, content sealed under the account key (bound to the
block, or to the series for every occurrence of a recurring block), a calendar, an optional
task, reminders and the recurrence. Writes that overlap other blocks are refused as
conflicts (conflicts.py); a recurring block is laid out into stored occurrences
(recurrence.py) that edits and deletions reach by their scope."""
import datetime

from . import bodies as B
from .access import Viewer
from .calendars import account_calendars, default_calendar
from .conflicts import refusal
from .dates import UTC, midnight, parse_date, parse_time, time_text, today
from .ids import new_id, now_text
from .personal_content import accept, owned
from .planner_entities import CalendarBlock
from .recurrence import occurrence_starts
from .task_rules import canonical_frequency, check_scope
from .wire import AUTH_ANY, HttpError, Response

MAX_REMINDER_MINUTES = 40320  # four weeks
DEFAULT_WINDOW_DAYS = 7
RULE_KEYS = ("recurrenceFrequency", "recurrenceInterval", "recurrenceDaysMask", "recurrenceEndsOn",
             "recurrenceCount")


def minutes_list(key, value):
    if not isinstance(value, list):
        raise HttpError(400, f"field {key} must be a list")
    return [B.I32(f"{key}[{i}]", item) for i, item in enumerate(value)]


COMMON = (("encryptedContent", B.BASE64, B.REQUIRED), ("startsAt", B.TEXT, B.REQUIRED),
          ("endsAt", B.TEXT, B.REQUIRED), ("taskId", B.ID), ("allowSoftConflict", B.BOOL, B.REQUIRED),
          ("recurrenceFrequency", B.TEXT), ("recurrenceInterval", B.I32), ("recurrenceDaysMask", B.I32),
          ("recurrenceEndsOn", B.TEXT), ("recurrenceCount", B.I32))
CREATE = (("id", B.NEW_ID, B.REQUIRED),) + COMMON + (
    ("recurrenceSeriesId", B.NEW_ID), ("reminderMinutesBefore", minutes_list), ("korvellaCalendarId", B.ID))
UPDATE = COMMON + (("recurrenceScope", B.TEXT, B.REQUIRED), ("recurrenceSeriesId", B.ID),
                   ("reminderMinutesBefore", minutes_list), ("korvellaCalendarId", B.ID))


def register(router):
    router.add("GET", "/api/calendar/blocks", AUTH_ANY)(list_blocks)
    router.add("POST", "/api/calendar/blocks", AUTH_ANY)(create_block)
    router.add("PATCH", "/api/calendar/blocks/{id}", AUTH_ANY)(update_block)
    router.add("DELETE", "/api/calendar/blocks/{id}", AUTH_ANY)(delete_block)


def block_record(state, block) -> dict:
    task = state.tasks.get(block.task_id) if block.task_id else None
    mirrored = block.external or {}
    rule = block.rule
    return {
        "id": block.id, "connectionId": mirrored.get("connectionId", "korvella"),
        "calendarId": mirrored.get("calendarId", block.calendar_id), "korvellaCalendarId": block.calendar_id,
        "googleEventId": mirrored.get("googleEventId"), "encryptedContent": block.sealed, "taskId": block.task_id,
        "taskIsCompleted": bool(task.get("isCompleted")) if task else None,
        "taskCompletedAt": task.get("completedAt") if task else None,
        "startsAt": time_text(block.starts), "endsAt": time_text(block.ends), "busyStatus": block.busy_status,
        "ownership": "Korvella" if block.korvella_owned else "External",
        "sourceKind": "Korvella" if block.korvella_owned else "GoogleCalendar",
        "recurrenceSeriesId": block.series_id, "recurrenceFrequency": rule["recurrenceFrequency"],
        "recurrenceInterval": rule["recurrenceInterval"], "recurrenceDaysMask": rule["recurrenceDaysMask"],
        "recurrenceEndsOn": rule["recurrenceEndsOn"], "recurrenceCount": rule["recurrenceCount"],
        "reminderMinutesBefore": list(block.reminders), "lastSyncedAt": block.synced_at,
        "isKorvellaOwned": block.korvella_owned,
    }


# -- listing ---------------------------------------------------------------------------------------

def list_blocks(app, req):
    """The blocks that overlap the days from start to end (both included; default a week from
    today), in start order; the window's bounds as applied, end exclusive."""
    start_text, end_text = req.query_param("start"), req.query_param("end")
    start, end = parse_date(start_text), parse_date(end_text)
    if (start_text is not None and start is None) or (end_text is not None and end is None):
        raise HttpError(400, "start and end must be days written YYYY-MM-DD")
    state = app.state
    with state.lock:
        start = start or (end - datetime.timedelta(days=DEFAULT_WINDOW_DAYS - 1) if end else today(state))
        end = end or start + datetime.timedelta(days=DEFAULT_WINDOW_DAYS - 1)
        if end < start:
            raise HttpError(400, "end comes before start")
        # The last day the date form can write has no next midnight: its window ends at the last moment.
        low = midnight(start)
        high = (midnight(end + datetime.timedelta(days=1)) if end < datetime.date.max
                else datetime.datetime.max.replace(tzinfo=UTC))
        account_calendars(state, req.principal.account)
        owner = req.principal.account.id
        shown = sorted((b for b in state.blocks.values() if b.owner_id == owner and b.starts < high and low < b.ends),
                       key=lambda b: (b.starts, b.id))
        return Response.json({"startsAt": time_text(low), "endsAt": time_text(high),
                              "blocks": [block_record(state, b) for b in shown]})


# -- what create and update share -----------------------------------------------------------------

def times(values):
    starts, ends = parse_time(values["startsAt"]), parse_time(values["endsAt"])
    if starts is None or ends is None:
        raise HttpError(400, "startsAt and endsAt must be ISO 8601 times with a zone")
    if ends <= starts:
        raise HttpError(400, "endsAt must come after startsAt")
    return starts, ends


def check_rule(values, starts=None):
    """The recurrence members of a write, checked, with the frequency in its canonical spelling;
    a series made from `starts` cannot end before it."""
    rule = {key: values.get(key) for key in RULE_KEYS}
    rule["recurrenceFrequency"] = canonical_frequency(values.get("recurrenceFrequency")) or "None"
    rule["recurrenceInterval"] = rule["recurrenceInterval"] or 0
    if rule["recurrenceInterval"] < 0:
        raise HttpError(400, "recurrenceInterval cannot be negative")
    if rule["recurrenceDaysMask"] is not None and not 0 <= rule["recurrenceDaysMask"] <= 127:
        raise HttpError(400, "recurrenceDaysMask must be from 0 to 127")
    if rule["recurrenceCount"] is not None and rule["recurrenceCount"] < 1:
        raise HttpError(400, "recurrenceCount must be at least 1")
    ends_on = rule["recurrenceEndsOn"]
    if ends_on is not None and parse_date(ends_on) is None:
        raise HttpError(400, "recurrenceEndsOn must be a day written YYYY-MM-DD")
    if ends_on is not None and starts is not None and parse_date(ends_on) < starts.date():
        raise HttpError(400, "recurrenceEndsOn comes before the first start")
    return rule


def check_task(state, req, task_id):
    task = state.tasks.get(task_id)
    if task is None or not Viewer(state, req.principal).sees(task):
        raise HttpError(400, f"task {task_id} is not a task of this account")
    return task_id


def check_calendar(state, req, calendar_id):
    calendar = owned(state.calendars, calendar_id, req.principal.account.id, "calendar")
    if calendar.is_archived:
        raise HttpError(409, f"calendar {calendar_id} is archived")
    return calendar_id


def reminders(values):
    """The service clamps reminder offsets to four weeks and drops repeats."""
    clamped = [min(max(m, 0), MAX_REMINDER_MINUTES) for m in values["reminderMinutesBefore"]]
    return list(dict.fromkeys(clamped))


def binding(block) -> str:
    return f"series:{block.series_id}" if block.series_id else f"calendarblock:{block.id}"


# -- create --------------------------------------------------------------------------------------

def create_block(app, req):
    values = B.read(req.json_body(), CREATE)
    starts, ends = times(values)
    rule = check_rule(values, starts)
    recurring = rule["recurrenceFrequency"] != "None"
    if recurring != ("recurrenceSeriesId" in values):
        raise HttpError(400, "a recurring block, and only one, carries a recurrenceSeriesId")
    state = app.state
    with state.lock:
        if values["id"] in state.blocks:
            raise HttpError(409, f"calendar block {values['id']} exists")
        account = req.principal.account
        calendar_id = (check_calendar(state, req, values["korvellaCalendarId"]) if "korvellaCalendarId" in values
                       else default_calendar(state, account).id)
        task_id = check_task(state, req, values["taskId"]) if "taskId" in values else None
        duration = ends - starts
        first = CalendarBlock(values["id"], account.id, calendar_id, values["encryptedContent"], starts, ends)
        first.series_id = values.get("recurrenceSeriesId")
        laid_out = occurrence_starts(starts, rule) if recurring else [starts]
        refused = refusal(state, account.id, [(s, s + duration) for s in laid_out], set(), values["allowSoftConflict"])
        if refused is not None:
            return refused
        accept(state, req, values["encryptedContent"], "encryptedContent", binding(first), "calendarblock")
        for index, moment in enumerate(laid_out):
            block = first if index == 0 else CalendarBlock(new_id(), account.id, calendar_id, first.sealed, moment,
                                                           moment + duration)
            block.series_id, block.rule, block.task_id = first.series_id, dict(rule), task_id
            block.reminders = reminders(values) if "reminderMinutesBefore" in values else []
            state.blocks[block.id] = block
        return Response.json(block_record(state, first), status=201)


# -- update and delete ---------------------------------------------------------------------------

def reached(state, block, scope) -> list:
    """The occurrences an edit or deletion of this scope reaches, in start order."""
    if block.series_id is None or scope == "ThisOccurrence":
        return [block]
    members = sorted((b for b in state.blocks.values()
                      if b.series_id == block.series_id and b.owner_id == block.owner_id),
                     key=lambda b: (b.starts, b.id))
    if scope == "ThisAndFollowing":
        return [b for b in members if b.starts >= block.starts]
    return members


def new_layout(block, affected, rule, starts, ends) -> list:
    """(occurrence or None, start) pairs after the edit: the reached occurrences move with the
    edited one; a changed rule lays them out anew from the edited start (this and following)
    or from the series' first start moved alike (entire series), reusing their ids in order."""
    shift, duration = starts - block.starts, ends - starts
    if rule == block.rule:
        return [(b, b.starts + shift) for b in affected], duration
    anchor = starts if affected[0] is block else affected[0].starts + shift
    laid_out = occurrence_starts(anchor, rule)
    return [(affected[i] if i < len(affected) else None, moment) for i, moment in enumerate(laid_out)], duration


def update_block(app, req):
    values = B.read(req.json_body(), UPDATE)
    scope = check_scope(values["recurrenceScope"])
    starts, ends = times(values)
    state = app.state
    with state.lock:
        block = owned(state.blocks, req.params["id"], req.principal.account.id, "calendar block")
        series = values.get("recurrenceSeriesId")
        if series is not None and "recurrenceFrequency" not in values:
            raise HttpError(400, "an update that names a series needs its recurrenceFrequency")
        if series is not None and series != block.series_id:
            raise HttpError(400, f"calendar block {block.id} is not an occurrence of series {series}")
        # Recurrence members the update leaves out keep the series' values.
        rule = check_rule(dict(block.rule, **{k: v for k, v in values.items() if k in RULE_KEYS}))
        if (block.series_id is None) != (rule["recurrenceFrequency"] == "None"):
            raise HttpError(400, "a block becomes a series only when it is made, and a series ends only by "
                                 "deleting its occurrences")
        affected = reached(state, block, scope)
        if scope == "ThisOccurrence" or block.series_id is None:
            rule = dict(block.rule)
        layout, duration = new_layout(block, affected, rule, starts, ends)
        allow = values["allowSoftConflict"]
        refused = refusal(state, block.owner_id, [(m, m + duration) for _, m in layout], {b.id for b in affected},
                          allow)
        if refused is not None:
            return refused
        calendar_id = check_calendar(state, req, values["korvellaCalendarId"]) if "korvellaCalendarId" in values \
            else None
        task_id = check_task(state, req, values["taskId"]) if "taskId" in values else None
        accept(state, req, values["encryptedContent"], "encryptedContent", binding(block), "calendarblock")
        stored = []
        for occurrence, moment in layout:
            occurrence = occurrence or copy_of(block)
            occurrence.starts, occurrence.ends = moment, moment + duration
            occurrence.sealed = values["encryptedContent"]
            occurrence.rule = dict(rule)
            occurrence.calendar_id = calendar_id or occurrence.calendar_id
            occurrence.task_id = task_id if "taskId" in values else occurrence.task_id
            if "reminderMinutesBefore" in values:
                occurrence.reminders = reminders(values)
            occurrence.synced_at = now_text()
            state.blocks[occurrence.id] = occurrence
            stored.append(occurrence)
        for gone in affected:
            if gone not in stored:
                del state.blocks[gone.id]
        return Response.json(block_record(state, block if block in stored else stored[0]))


def copy_of(block) -> CalendarBlock:
    """A new occurrence of the block's series, with what the block carries besides its times."""
    made = CalendarBlock(new_id(), block.owner_id, block.calendar_id, block.sealed, block.starts, block.ends)
    made.series_id, made.task_id, made.reminders = block.series_id, block.task_id, list(block.reminders)
    return made


def delete_block(app, req):
    scope = check_scope(req.query_param("recurrenceScope"))
    state = app.state
    with state.lock:
        block = owned(state.blocks, req.params["id"], req.principal.account.id, "calendar block")
        for gone in reached(state, block, scope):
            del state.blocks[gone.id]
        return Response.empty()
