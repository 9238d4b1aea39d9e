"""The planning summary: the account's workload for one day and for the week (Monday to
Sunday) around it, counted from the service's own records.

- Tasks: the account's own open tasks (not completed, not canceled) due on the day (week), of
  which those of priority High or Critical; and the tasks completed on the day (week).
- Habits: the active habits; those with a Complete check-in on the day, and the Complete
  check-ins of active habits in the week.
- Blocks: the account's blocks that overlap the day (week), outside archived calendars; busy
  minutes are the minutes of the day (week) that busy blocks (not "Free") cover, overlaps
  counted once; of the blocks, those the service owns.
- Pressure: from the load, busy minutes plus 30 for every open task: low below 240 (1200 for
  the week), moderate below 480 (2400), high below 720 (3600), else overloaded."""
import datetime

from .calendars import account_calendars
from .dates import DAY, due_day, midnight, monday_of, parse_date, today
from .habit_figures import done
from .wire import AUTH_ANY, HttpError, Response

HIGH_PRIORITIES = ("High", "Critical")
MINUTES_PER_OPEN_TASK = 30
PRESSURE_STEPS = ((240, "low"), (480, "moderate"), (720, "high"))
WEEK_FACTOR = 5


def register(router):
    router.add("GET", "/api/planning/summary", AUTH_ANY)(summary)


def pressure(busy, open_tasks, factor=1) -> str:
    load = busy + MINUTES_PER_OPEN_TASK * open_tasks
    return next((word for limit, word in PRESSURE_STEPS if load < limit * factor), "overloaded")


def busy_minutes(blocks, low, high) -> int:
    """Minutes between low and high that busy blocks cover, overlaps counted once."""
    spans = sorted((max(b.starts, low), min(b.ends, high)) for b in blocks if b.busy_status != "Free")
    total, reach = datetime.timedelta(), low
    for start, end in spans:
        start = max(start, reach)
        if end > start:
            total += end - start
            reach = end
    return int(total.total_seconds() // 60)


def figures(state, account, first, last) -> dict:
    """The counts over the days first to last, both included."""
    tasks = [t for t in state.tasks.values() if t.owner_id == account.id and not t.raw]
    open_due = [t for t in tasks if not t.closed and (d := due_day(t.get("dueAt"))) is not None and first <= d <= last]
    completed = [t for t in tasks if t.get("isCompleted") and (d := due_day(t.get("completedAt"))) is not None
                 and first <= d <= last]
    habits = [h for h in state.habits.values() if h.owner_id == account.id and h.is_active]
    days = [first + i * DAY for i in range((last - first).days + 1)]
    low, high = midnight(first), midnight(last + DAY)
    archived = {c.id for c in account_calendars(state, account) if c.is_archived}
    blocks = [b for b in state.blocks.values()
              if b.owner_id == account.id and b.calendar_id not in archived and b.starts < high and low < b.ends]
    return {"openTaskCount": len(open_due), "completedTaskCount": len(completed),
            "highPriorityOpenTaskCount": sum(1 for t in open_due if t.get("priority") in HIGH_PRIORITIES),
            "activeHabitCount": len(habits), "completedHabitCount": sum(done(h, d) for h in habits for d in days),
            "calendarBlockCount": len(blocks), "busyMinutes": busy_minutes(blocks, low, high),
            "korvellaOwnedBlockCount": sum(1 for b in blocks if b.korvella_owned)}


def summary(app, req):
    day_text = req.query_param("date")
    day = parse_date(day_text) if day_text is not None else None
    if day_text is not None and day is None:
        raise HttpError(400, "date must be a day written YYYY-MM-DD")
    state = app.state
    with state.lock:
        day = day or today(state)
        account = req.principal.account
        daily = figures(state, account, day, day)
        week_start = monday_of(day)
        weekly = figures(state, account, week_start, week_start + 6 * DAY)
        return Response.json({
            "daily": {"date": day.isoformat(), **daily,
                      "pressure": pressure(daily["busyMinutes"], daily["openTaskCount"])},
            "weekly": {"weekStart": week_start.isoformat(), "weekEnd": (week_start + 6 * DAY).isoformat(),
                       **{k: v for k, v in weekly.items() if k != "highPriorityOpenTaskCount"},
                       "pressure": pressure(weekly["busyMinutes"], weekly["openTaskCount"], WEEK_FACTOR)}})
