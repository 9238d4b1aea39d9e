"""The occurrences of a recurring calendar block. Every occurrence is stored as a block of
its own, so a series is laid out when it is made: from its first start, by its frequency and
interval (a weekly series on the days of its days mask, Sunday 1 to Saturday 64, counted in
weeks from the first start's week), up to its count or its last day, and without either for
two years after the first start, at most 1000 occurrences. The first start is always the
first occurrence."""
import datetime

from .dates import DAY, day_bit

HORIZON = datetime.timedelta(days=731)
MAX_OCCURRENCES = 1000
MAX_STEPS = 100000


def shifted(moment, months):
    """The same day and time `months` later, or None when that month lacks the day."""
    month0 = moment.month - 1 + months
    try:
        return moment.replace(year=moment.year + month0 // 12, month=month0 % 12 + 1)
    except ValueError:
        return None


def candidates(first, frequency, interval, mask):
    """Start times after the first, in order, before any limit is applied."""
    if frequency == "Weekly" and mask:
        sunday = first - (first.weekday() + 1) % 7 * DAY
        for step in range(MAX_STEPS):
            week = sunday + datetime.timedelta(weeks=step * interval)
            for offset in range(7):
                moment = week + offset * DAY
                if moment > first and mask & day_bit(moment.date()):
                    yield moment
        return
    for step in range(1, MAX_STEPS):
        if frequency == "Daily":
            yield first + datetime.timedelta(days=step * interval)
        elif frequency == "Weekly":
            yield first + datetime.timedelta(weeks=step * interval)
        else:
            moment = shifted(first, step * interval * (12 if frequency == "Yearly" else 1))
            if moment is not None:
                yield moment


def occurrence_starts(first, rule) -> list:
    """Start times of the series laid out from `first` under `rule` (the block's recurrence
    members: recurrenceFrequency in its canonical spelling, interval, days mask, last day, count)."""
    frequency = rule["recurrenceFrequency"]
    if frequency in (None, "None"):
        return [first]
    ends_on = rule.get("recurrenceEndsOn")
    last_day = datetime.date.fromisoformat(ends_on) if ends_on else (first + HORIZON).date()
    count = min(rule.get("recurrenceCount") or MAX_OCCURRENCES, MAX_OCCURRENCES)
    starts = [first]
    for moment in candidates(first, frequency, max(1, rule.get("recurrenceInterval") or 1),
                             rule.get("recurrenceDaysMask") or 0):
        if len(starts) >= count or moment.date() > last_day:
            break
        starts.append(moment)
    return starts
