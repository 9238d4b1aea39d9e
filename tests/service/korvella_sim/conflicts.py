"""Scheduling conflicts of a calendar-block write. Blocks of the account that are busy (not
"Free") and not in an archived calendar conflict with a write whose times overlap theirs. A
conflict with a block the service owns (another planning block) is soft: a write that allows
soft conflicts goes through. A conflict with an event mirrored from a connected calendar is
hard and always refused. A refusal is HTTP 409 with a JSON report of what conflicts."""
from .dates import time_text
from .wire import Response

REPORTED = 50


def overlapping(state, owner_id, intervals, excluded) -> list:
    """The blocks of the owner that overlap any of the (start, end) intervals, in start order."""
    archived = {c.id for c in state.calendars.values() if c.is_archived}
    found = []
    for block in state.blocks.values():
        if (block.owner_id != owner_id or block.id in excluded or block.busy_status == "Free"
                or block.calendar_id in archived):
            continue
        if any(start < block.ends and block.starts < end for start, end in intervals):
            found.append(block)
    return sorted(found, key=lambda b: (b.starts, b.id))


def refusal(state, owner_id, intervals, excluded, allow_soft):
    """The 409 answer of a write that conflicts, or None when the write may go ahead."""
    found = overlapping(state, owner_id, intervals, excluded)
    hard = [b for b in found if not b.korvella_owned]
    if not found or (allow_soft and not hard):
        return None
    classification = "hard" if hard else "soft"
    detail = ("the times overlap an event of a connected calendar" if hard else
              "the times overlap other blocks; allow soft conflicts to keep both")
    report = {"type": "calendar-conflict", "title": "Scheduling conflict", "status": 409, "detail": detail,
              "classification": classification, "allowSoftConflict": allow_soft,
              "conflictCount": len(found),
              "conflicts": [{"id": b.id, "startsAt": time_text(b.starts), "endsAt": time_text(b.ends),
                             "korvellaCalendarId": b.calendar_id, "isKorvellaOwned": b.korvella_owned,
                             "classification": "soft" if b.korvella_owned else "hard"} for b in found[:REPORTED]]}
    return Response.json(report, status=409)
