"""Calendars and calendar blocks: the default calendar, recurring series laid out into
occurrences that edits and deletions reach by scope, and conflicts answered as 409."""
import pytest

import reference_client as ref
from task_support import Member

OWNER = "cleo@korvella.example"
MONDAY = "2026-06-08"


@pytest.fixture
def cleo(sim):
    sim.configure(today=MONDAY)
    return Member(sim, OWNER)


def calendars(member, archived=False):
    return member.call("GET", "/api/calendars" + ("?includeArchived=true" if archived else "")).json()


def new_calendar(member, name, **change):
    calendar_id = ref.uuid7()
    body = {"id": calendar_id, "encryptedContent": ref.seal({"name": name}, member.dek, f"calendar:{calendar_id}")}
    body.update(change)
    answer = member.call("POST", "/api/calendars", body)
    assert answer.status == 201, answer.body
    return answer.json()


def block_body(member, starts, ends, title="Focus", series=None, allow=False, **change):
    block_id = change.pop("id", None) or ref.uuid7()
    binding = f"series:{series}" if series else f"calendarblock:{block_id}"
    body = {"id": block_id, "encryptedContent": ref.seal({"title": title}, member.dek, binding),
            "startsAt": starts, "endsAt": ends, "allowSoftConflict": allow}
    if series:
        body["recurrenceSeriesId"] = series
    body.update(change)
    return body


def at(day, hour):
    return f"2026-06-{day:02d}T{hour:02d}:00:00Z"


def blocks(member, start="2026-06-01", end="2026-06-30"):
    return member.call("GET", f"/api/calendar/blocks?start={start}&end={end}").json()["blocks"]


def move_body(member, block, starts, ends, title="Moved", scope="ThisOccurrence", **change):
    binding = f"series:{block['recurrenceSeriesId']}" if block["recurrenceSeriesId"] else f"calendarblock:{block['id']}"
    body = {"encryptedContent": ref.seal({"title": title}, member.dek, binding), "startsAt": starts, "endsAt": ends,
            "allowSoftConflict": False, "recurrenceScope": scope}
    if block["recurrenceSeriesId"]:
        body.update(recurrenceSeriesId=block["recurrenceSeriesId"], recurrenceFrequency=block["recurrenceFrequency"])
    body.update(change)
    return body


def test_every_account_has_a_default_calendar_that_stays(sim, cleo):
    [default] = calendars(cleo)
    assert (default["isDefault"], default["kind"]) == (True, "Planning")
    assert ref.open_sealed_blob(default["encryptedContent"], cleo.dek, f"calendar:{default['id']}") == \
        {"name": "Calendar"}
    work = new_calendar(cleo, "Work", colorToken="crimson", kind="Subscription")
    assert (work["colorToken"], work["kind"], work["isDefault"], work["sortOrder"]) == \
        ("crimson", "Subscription", False, 1)
    assert cleo.call("PUT", f"/api/calendars/{default['id']}", {"isDefault": False}).status == 400
    for path in (f"/api/calendars/{default['id']}/archive",):
        assert cleo.call("POST", path).status == 409
    assert cleo.call("DELETE", f"/api/calendars/{default['id']}").status == 409
    made = cleo.call("PUT", f"/api/calendars/{work['id']}", {"isDefault": True, "sortOrder": 9}).json()
    assert (made["isDefault"], made["sortOrder"]) == (True, 9)
    assert [c["isDefault"] for c in calendars(cleo)] == [False, True]
    renamed = ref.seal({"name": "Office"}, cleo.dek, f"calendar:{work['id']}")
    assert cleo.call("POST", f"/api/calendars/{work['id']}/reseal", {"encryptedContent": renamed}).status == 204
    assert calendars(cleo)[1]["encryptedContent"] == renamed
    assert [e["binding"] for e in sim.blobs(opened=True)] == [f"calendar:{work['id']}"] * 2
    assert cleo.call("POST", "/api/calendars", {"id": ref.uuid7(), "encryptedContent": renamed,
                                                 "kind": "Weekly"}).status == 400


def test_an_archived_calendar_hides_and_a_deleted_one_hands_its_blocks_to_the_default(sim, cleo):
    default = calendars(cleo)[0]
    trip = new_calendar(cleo, "Trip")
    body = block_body(cleo, at(9, 9), at(9, 10), korvellaCalendarId=trip["id"])
    assert cleo.call("POST", "/api/calendar/blocks", body).status == 201
    archived = cleo.call("POST", f"/api/calendars/{trip['id']}/archive").json()
    assert (archived["isArchived"], archived["isVisible"]) == (True, False)
    assert [c["id"] for c in calendars(cleo)] == [default["id"]]
    assert [c["id"] for c in calendars(cleo, archived=True)] == [default["id"], trip["id"]]
    late = block_body(cleo, at(10, 9), at(10, 10), korvellaCalendarId=trip["id"])
    assert cleo.call("POST", "/api/calendar/blocks", late).status == 409  # not into an archived calendar
    assert cleo.call("POST", f"/api/calendars/{trip['id']}/unarchive").json()["isVisible"] is True
    assert cleo.call("DELETE", f"/api/calendars/{trip['id']}").status == 204
    assert [b["korvellaCalendarId"] for b in blocks(cleo)] == [default["id"]]


def test_a_recurring_block_is_laid_out_and_edited_by_scope(sim, cleo):
    series = ref.uuid7()
    body = block_body(cleo, at(8, 9), at(8, 10), "Standup", series, recurrenceFrequency="weekly",
                      recurrenceDaysMask=2 | 8, recurrenceCount=5, reminderMinutesBefore=[15, 15, 99999])
    made = cleo.call("POST", "/api/calendar/blocks", body)
    assert made.status == 201
    first = made.json()
    assert (first["id"], first["recurrenceFrequency"], first["reminderMinutesBefore"]) == \
        (body["id"], "Weekly", [15, 40320])
    series_blocks = blocks(cleo)
    assert [b["startsAt"] for b in series_blocks] == [at(8, 9), at(10, 9), at(15, 9), at(17, 9), at(22, 9)]
    assert {b["recurrenceSeriesId"] for b in series_blocks} == {series}
    assert {b["encryptedContent"] for b in series_blocks} == {body["encryptedContent"]}
    assert sim.blobs(opened=True)[0]["binding"] == f"series:{series}"

    third = series_blocks[2]
    moved = cleo.call("PATCH", f"/api/calendar/blocks/{third['id']}", move_body(cleo, third, at(16, 14), at(16, 15)))
    assert moved.status == 200 and moved.json()["startsAt"] == at(16, 14)
    assert [b["startsAt"] for b in blocks(cleo)] == [at(8, 9), at(10, 9), at(16, 14), at(17, 9), at(22, 9)]

    shift = move_body(cleo, series_blocks[1], at(10, 11), at(10, 12), "Later", "EntireSeries")
    assert cleo.call("PATCH", f"/api/calendar/blocks/{series_blocks[1]['id']}", shift).status == 200
    after = blocks(cleo)
    assert [b["startsAt"] for b in after] == [at(8, 11), at(10, 11), at(16, 16), at(17, 11), at(22, 11)]
    assert {b["encryptedContent"] for b in after} == {shift["encryptedContent"]}

    fewer = move_body(cleo, after[3], at(17, 11), at(17, 12), scope="ThisAndFollowing", recurrenceFrequency="Weekly",
                      recurrenceDaysMask=2 | 8, recurrenceCount=1)
    assert cleo.call("PATCH", f"/api/calendar/blocks/{after[3]['id']}", fewer).status == 200
    assert [b["startsAt"] for b in blocks(cleo)] == [at(8, 11), at(10, 11), at(16, 16), at(17, 11)]
    path = f"/api/calendar/blocks/{after[0]['id']}?recurrenceScope=EntireSeries"
    assert cleo.call("DELETE", path).status == 204 and blocks(cleo) == []


def test_updates_a_service_would_refuse(sim, cleo):
    series = ref.uuid7()
    cleo.call("POST", "/api/calendar/blocks", block_body(cleo, at(8, 9), at(8, 10), series=series,
                                                         recurrenceFrequency="Daily", recurrenceCount=3))
    single = cleo.call("POST", "/api/calendar/blocks", block_body(cleo, at(9, 12), at(9, 13))).json()
    occurrence = blocks(cleo)[0]
    base = move_body(cleo, occurrence, at(8, 7), at(8, 8))
    for change in ({"recurrenceFrequency": None}, {"recurrenceSeriesId": ref.uuid7()},
                   {"recurrenceScope": "AllOfThem"}, {"endsAt": at(8, 6)}, {"startsAt": "2026-06-08 07:00"}):
        body = {k: v for k, v in dict(base, **change).items() if v is not None}
        assert cleo.call("PATCH", f"/api/calendar/blocks/{occurrence['id']}", body).status == 400
    to_series = move_body(cleo, single, at(9, 12), at(9, 13), recurrenceFrequency="Daily")
    assert cleo.call("PATCH", f"/api/calendar/blocks/{single['id']}", to_series).status == 400
    assert cleo.call("DELETE", f"/api/calendar/blocks/{single['id']}").status == 400  # the scope is required
    assert len(blocks(cleo)) == 4
    for change in ({"recurrenceFrequency": "Daily"}, {"recurrenceSeriesId": ref.uuid7()}):
        body = block_body(cleo, at(11, 9), at(11, 10), **change)
        assert cleo.call("POST", "/api/calendar/blocks", body).status == 400


def test_overlaps_are_soft_conflicts_and_mirrored_events_hard_ones(sim, cleo):
    cleo.call("POST", "/api/calendar/blocks", block_body(cleo, at(8, 9), at(8, 11)))
    sim.add_calendar_blocks(OWNER, [
        {"title": "Flight", "startsAt": at(9, 9), "endsAt": at(9, 11), "external": True},
        {"title": "Maybe", "startsAt": at(10, 9), "endsAt": at(10, 11), "external": True, "busyStatus": "Free"}])
    overlap = block_body(cleo, at(8, 10), at(8, 12))
    refused = cleo.call("POST", "/api/calendar/blocks", overlap)
    assert refused.status == 409 and refused.header("Content-Type").startswith("application/json")
    report = refused.json()
    assert (report["classification"], report["conflictCount"], report["conflicts"][0]["startsAt"]) == \
        ("soft", 1, at(8, 9))
    assert cleo.call("POST", "/api/calendar/blocks", dict(overlap, allowSoftConflict=True)).status == 201
    hard = cleo.call("POST", "/api/calendar/blocks", block_body(cleo, at(9, 10), at(9, 12), allow=True))
    assert hard.status == 409 and hard.json()["classification"] == "hard"
    assert cleo.call("POST", "/api/calendar/blocks", block_body(cleo, at(10, 10), at(10, 12))).status == 201
    # A move does not conflict with the block itself, and a refused one leaves it in place.
    mine = [b for b in blocks(cleo) if b["startsAt"] == at(10, 10)][0]
    assert cleo.call("PATCH", f"/api/calendar/blocks/{mine['id']}", move_body(cleo, mine, at(10, 11),
                                                                              at(10, 13))).status == 200
    assert cleo.call("PATCH", f"/api/calendar/blocks/{mine['id']}", move_body(cleo, mine, at(9, 8),
                                                                              at(9, 10))).status == 409
    assert [b for b in blocks(cleo) if b["id"] == mine["id"]][0]["startsAt"] == at(10, 11)
    [flight] = [b for b in blocks(cleo) if not b["isKorvellaOwned"] and b["busyStatus"] == "Busy"]
    assert (flight["ownership"], flight["sourceKind"], flight["connectionId"].startswith("google:")) == \
        ("External", "GoogleCalendar", True)


def test_the_block_window_is_a_range_of_days(sim, cleo):
    sim.add_calendar_blocks(OWNER, count=30, count_start=at(8, 0))
    window = cleo.call("GET", "/api/calendar/blocks?start=2026-06-08&end=2026-06-08").json()
    assert (window["startsAt"], window["endsAt"], len(window["blocks"])) == (at(8, 0), at(9, 0), 24)
    assert len(cleo.call("GET", "/api/calendar/blocks").json()["blocks"]) == 30  # a week from today
    every_day = cleo.call("GET", "/api/calendar/blocks?start=0001-01-01&end=9999-12-31").json()
    assert (every_day["startsAt"], every_day["endsAt"], len(every_day["blocks"])) == \
        ("0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999Z", 30)
    assert cleo.call("GET", "/api/calendar/blocks?start=2026-06-09&end=2026-06-08").status == 400
    assert cleo.call("GET", "/api/calendar/blocks?start=tomorrow").status == 400


def test_seeded_planner_content_is_sealed_as_a_client_would_or_unreadable_on_request(sim, cleo):
    [work] = sim.add_calendars(OWNER, [{"name": "Work", "default": True}])
    [event] = sim.add_calendar_blocks(OWNER, [{"title": "Review", "location": "Room 2", "startsAt": at(9, 9),
                                               "endsAt": at(9, 10), "recurrenceFrequency": "Daily",
                                               "recurrenceCount": 2}])[:1]
    [garbled] = sim.add_calendar_blocks(OWNER, [{"title": "x", "startsAt": at(11, 9), "endsAt": at(11, 10),
                                                 "contentState": "garbled"}])
    assert event["korvellaCalendarId"] == work["id"]
    assert ref.open_sealed_blob(event["encryptedContent"], cleo.dek, f"series:{event['recurrenceSeriesId']}") == \
        {"title": "Review", "location": "Room 2"}
    with pytest.raises(Exception):
        ref.open_sealed_blob(garbled["encryptedContent"], cleo.dek, f"calendarblock:{garbled['id']}")
    planner = sim.planner(OWNER)
    assert [c["isDefault"] for c in planner["calendars"]] == [False, True]
    assert [b["startsAt"] for b in planner["blocks"]] == [at(9, 9), at(10, 9), at(11, 9)]
    # What a client sends for a block is checked for the document a block holds.
    body = block_body(cleo, at(12, 9), at(12, 10))
    body["encryptedContent"] = ref.seal({"title": "t", "location": None}, cleo.dek, f"calendarblock:{body['id']}")
    assert cleo.call("POST", "/api/calendar/blocks", body).status == 201
    [entry] = sim.blobs(blob=body["encryptedContent"])
    assert entry["opened"] and entry["wellFormed"] is False
