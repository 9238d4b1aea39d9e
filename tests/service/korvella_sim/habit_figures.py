"""The figures the service works out for a habit over one week: the days it is due, what was
done, the progress against its target and the current streak, and the habit record itself.

A day counts as done with a check-in of status Complete. A habit scheduled on fixed days
(Daily, SpecificDays, EveryXDays) is due on those days; one with a weekly or monthly target
has no fixed days, every day counts for its streak and its week's target is
targetCompletionsPerWeek. The streak counts done days back from the reference day (today, or
the week's last day for a past week), passing over days the habit is not due and over the
reference day itself while it is not done; the first due day not done ends it."""
import datetime

from .dates import DAY, day_bit

FIXED_DAYS = ("Daily", "SpecificDays", "EveryXDays")
MAX_STREAK_DAYS = 100000


def is_due(habit, day) -> bool:
    schedule = habit.schedule_type
    if schedule == "SpecificDays":
        return bool((habit.days_mask or 0) & day_bit(day))
    if schedule == "EveryXDays":
        return (day - habit.created_day).days % max(1, habit.interval_days or 1) == 0
    return schedule == "Daily"


def counts_for_streak(habit, day) -> bool:
    return is_due(habit, day) if habit.schedule_type in FIXED_DAYS else True


def done(habit, day) -> bool:
    check_in = habit.check_ins.get(day.isoformat())
    return check_in is not None and check_in["status"] == "Complete"


def streak(habit, reference) -> int:
    count, day = 0, reference
    for _ in range(MAX_STREAK_DAYS):
        if done(habit, day):
            count += 1
        elif day != reference and counts_for_streak(habit, day):
            break
        day -= DAY
    return count


def week_days(week_start) -> list:
    return [week_start + datetime.timedelta(days=i) for i in range(7)]


def week_target(habit, due_days) -> int:
    return len(due_days) if habit.schedule_type in FIXED_DAYS else habit.target_per_week


def figures(habit, week_start, today) -> dict:
    days = week_days(week_start)
    due_days = [d for d in days if is_due(habit, d)]
    completed = sum(1 for d in days if done(habit, d))
    target = week_target(habit, due_days)
    return {"currentStreakDays": streak(habit, min(today, days[-1])), "completedThisWeek": completed,
            "progressThisWeek": min(1.0, completed / target) if target > 0 else 0.0,
            "dueDates": [d.isoformat() for d in due_days]}


def category_record(category) -> dict:
    return {"id": category.id, "encryptedContent": category.sealed, "colorToken": category.color_token,
            "sortOrder": category.sort_order, "isArchived": category.is_archived}


def habit_record(state, habit, week_start, today, include_all=True) -> dict:
    """The habit with the figures of the week from week_start; with include_all its checklist
    and the week's check-ins too (the counts cover them all either way)."""
    category = state.habit_categories.get(habit.category_id) if habit.category_id else None
    days = {d.isoformat() for d in week_days(week_start)}
    record = {
        "id": habit.id, "encryptedContent": habit.sealed, "habitCategoryId": habit.category_id,
        "habitCategory": category_record(category) if category else None, "cadence": habit.cadence,
        "targetCompletionsPerWeek": habit.target_per_week, "goalType": habit.goal_type,
        "goalComparison": habit.goal_comparison, "targetValue": habit.target_value,
        "scheduleType": habit.schedule_type, "scheduledDaysMask": habit.days_mask,
        "intervalDays": habit.interval_days, "isActive": habit.is_active, "createdAt": habit.created_at,
        "archivedAt": habit.archived_at,
    }
    record.update(figures(habit, week_start, today))
    record.update(
        checklistItems=[dict(item) for item in habit.checklist] if include_all else [],
        checkIns=[dict(habit.check_ins[d]) for d in sorted(habit.check_ins) if d in days] if include_all else [],
        checklistItemCount=len(habit.checklist), checkInCount=len(habit.check_ins))
    return record
