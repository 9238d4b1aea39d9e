"""Days and times as the planner endpoints read and write them: days YYYY-MM-DD, times
ISO 8601 with a zone, written back in UTC; "today" is the service's, or the one a test fixes."""
import datetime

UTC = datetime.timezone.utc
DAY = datetime.timedelta(days=1)


def parse_date(text):
    """A day written YYYY-MM-DD, or None."""
    if not isinstance(text, str) or len(text) != 10:
        return None
    try:
        return datetime.date.fromisoformat(text)
    except ValueError:
        return None


def parse_time(text):
    """An ISO 8601 time with its zone (Z or an offset), as UTC; None for anything else."""
    if not isinstance(text, str) or "T" not in text:
        return None
    try:
        moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00").replace("z", "+00:00"))
    except ValueError:
        return None
    return moment.astimezone(UTC) if moment.tzinfo is not None else None


def time_text(moment: datetime.datetime) -> str:
    spec = "seconds" if moment.microsecond == 0 else "milliseconds"
    return moment.astimezone(UTC).isoformat(timespec=spec).replace("+00:00", "Z")


def midnight(day: datetime.date) -> datetime.datetime:
    return datetime.datetime.combine(day, datetime.time(), UTC)


def today(state) -> datetime.date:
    fixed = state.config.get("today")
    return datetime.date.fromisoformat(fixed) if fixed else datetime.datetime.now(UTC).date()


def monday_of(day: datetime.date) -> datetime.date:
    return day - datetime.timedelta(days=day.weekday())


def day_bit(day: datetime.date) -> int:
    """The day's bit in a days mask: Sunday 1, Monday 2, ... Saturday 64."""
    return 1 << ((day.weekday() + 1) % 7)


def due_day(text):
    """The day of a task's due value: a day, or the UTC day of a time; None when unreadable."""
    day = parse_date(text)
    if day is not None:
        return day
    moment = parse_time(text)
    return moment.date() if moment is not None else None
