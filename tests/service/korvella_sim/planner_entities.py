"""What the service keeps of the planner: habits with their checklists and check-ins, habit
categories, calendars and calendar blocks. Sealed values stay the text the client sent."""
from .ids import now_text


class HabitCategory:
    def __init__(self, category_id, owner_id, sealed, color_token, sort_order):
        self.id = category_id
        self.owner_id = owner_id
        self.sealed = sealed
        self.color_token = color_token
        self.sort_order = sort_order
        self.is_archived = False


class Habit:
    """A habit: its sealed content and plaintext metadata, its checklist ({id, encryptedContent,
    sortOrder, isArchived} items) and its check-ins by day (CheckIn records)."""

    def __init__(self, habit_id, owner_id, created_day):
        self.id = habit_id
        self.owner_id = owner_id
        self.sealed = None
        self.category_id = None
        self.cadence = "Daily"
        self.target_per_week = 7
        self.goal_type = "Completion"
        self.goal_comparison = "AtLeast"
        self.target_value = None
        self.schedule_type = "Daily"
        self.days_mask = None
        self.interval_days = None
        self.is_active = True
        self.created_at = now_text()
        self.created_day = created_day
        self.archived_at = None
        self.checklist = []
        self.check_ins = {}  # day text -> CheckIn record


class Calendar:
    def __init__(self, calendar_id, owner_id, sealed, color_token, sort_order, kind="Planning"):
        self.id = calendar_id
        self.owner_id = owner_id
        self.sealed = sealed
        self.color_token = color_token
        self.is_visible = True
        self.sort_order = sort_order
        self.kind = kind
        self.is_default = False
        self.is_archived = False


class CalendarBlock:
    """One block, or one occurrence of a series (every occurrence is stored, each with its id).
    `rule` holds the series' recurrence members as the client sent them."""

    def __init__(self, block_id, owner_id, calendar_id, sealed, starts, ends):
        self.id = block_id
        self.owner_id = owner_id
        self.calendar_id = calendar_id
        self.sealed = sealed
        self.starts = starts
        self.ends = ends
        self.task_id = None
        self.series_id = None
        self.rule = {"recurrenceFrequency": "None", "recurrenceInterval": 0, "recurrenceDaysMask": None,
                     "recurrenceEndsOn": None, "recurrenceCount": None}
        self.reminders = []
        # A block the service owns; one mirrored from a connected calendar says where it comes from.
        self.external = None  # {"connectionId", "calendarId", "googleEventId", "busyStatus"} of a mirrored event
        self.busy_status = "Busy"
        self.synced_at = now_text()

    @property
    def korvella_owned(self) -> bool:
        return self.external is None
