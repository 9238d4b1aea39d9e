"""Habits, their categories and check-ins: what the service stores, refuses and works out
for a week (due days, progress, streak)."""
import pytest

import reference_client as ref
from task_support import Member

OWNER = "hana@korvella.example"
WEDNESDAY = "2026-06-10"  # the service's today in these tests; the week runs from Monday 8 June


@pytest.fixture
def hana(sim):
    sim.configure(today=WEDNESDAY)
    return Member(sim, OWNER)


def habit_body(member, habit_id=None, name="Run", items=(), **change):
    habit_id = habit_id or ref.uuid7()
    body = {"id": habit_id, "encryptedContent": ref.seal({"name": name, "description": None, "unit": "km"},
                                                         member.dek, f"habit:{habit_id}"),
            "cadence": "Daily", "targetCompletionsPerWeek": 7, "goalType": "Completion", "goalComparison": "AtLeast"}
    if items:
        body["encryptedChecklistItems"] = [item(member, text, item_id) for text, item_id in items]
    body.update(change)
    return body


def item(member, text, item_id=None):
    item_id = item_id or ref.uuid7()
    return {"id": item_id, "encryptedContent": ref.seal({"text": text}, member.dek, f"habitchecklistitem:{item_id}")}


def create(member, body):
    answer = member.call("POST", "/api/habits/", body)
    assert answer.status == 201, answer.body
    return answer.json()


def check_in(member, habit_id, day, status="Complete", **change):
    check_in_id = change.pop("id", None) or ref.uuid7()
    body = {"status": status, "encryptedContent": ref.seal({"note": None}, member.dek,
                                                           f"habitcheckin:{check_in_id}"), "id": check_in_id}
    body.update(change)
    return member.call("PUT", f"/api/habits/{habit_id}/check-ins/{day}", body)


def listed(member, query="?include=all"):
    return {h["id"]: h for h in member.call("GET", "/api/habits/" + query).json()}


def test_a_week_of_check_ins_makes_a_streak_that_a_missed_day_ends(sim, hana):
    category_id = ref.uuid7()
    made = hana.call("POST", "/api/habits/categories", {
        "encryptedContent": ref.seal({"name": "Health", "iconKey": "heart"}, hana.dek, f"habitcategory:{category_id}"),
        "id": category_id})
    assert made.status == 201 and made.json()["colorToken"] == "slate"
    habit = create(hana, habit_body(hana, habitCategoryId=category_id))
    for day in range(4, 11):  # Thursday 4 June to today, Wednesday 10 June
        assert check_in(hana, habit["id"], f"2026-06-{day:02d}").status == 201
    shown = listed(hana, "?weekStart=2026-06-08&include=all")[habit["id"]]
    assert (shown["currentStreakDays"], shown["completedThisWeek"], shown["checkInCount"]) == (7, 3, 7)
    assert shown["progressThisWeek"] == pytest.approx(3 / 7)
    assert shown["dueDates"] == [f"2026-06-{d:02d}" for d in range(8, 15)]
    assert [c["date"] for c in shown["checkIns"]] == ["2026-06-08", "2026-06-09", "2026-06-10"]
    assert shown["habitCategory"]["id"] == category_id
    assert hana.call("DELETE", f"/api/habits/{habit['id']}/check-ins/2026-06-07").status == 204
    assert listed(hana)[habit["id"]]["currentStreakDays"] == 3
    sim.configure(today="2026-06-11")  # today not done yet does not end the streak
    assert listed(hana)[habit["id"]]["currentStreakDays"] == 3
    # A past week counts back from its own last day.
    assert listed(hana, "?weekStart=2026-05-30&include=all")[habit["id"]]["currentStreakDays"] == 2
    shapes = {e["binding"].split(":")[0]: e["wellFormed"] for e in sim.blobs(opened=True)}
    assert shapes == {"habitcategory": True, "habit": True, "habitcheckin": True}


def test_days_on_which_a_habit_is_not_due_neither_count_nor_break_it(sim, hana):
    # Monday, Wednesday and Friday; a weekly target of three has no fixed days.
    fixed = create(hana, habit_body(hana, scheduleType="SpecificDays", scheduledDaysMask=2 | 8 | 32))
    target = create(hana, habit_body(hana, cadence="WeeklyTarget", targetCompletionsPerWeek=3))
    for day in ("2026-06-05", "2026-06-08", "2026-06-10"):  # Friday, Monday, Wednesday
        check_in(hana, fixed["id"], day)
        check_in(hana, target["id"], day)
    shown = listed(hana)
    assert shown[fixed["id"]]["dueDates"] == ["2026-06-08", "2026-06-10", "2026-06-12"]
    assert (shown[fixed["id"]]["currentStreakDays"], shown[fixed["id"]]["progressThisWeek"]) == \
        (3, pytest.approx(2 / 3))
    assert shown[target["id"]]["dueDates"] == []
    assert (shown[target["id"]]["currentStreakDays"], shown[target["id"]]["progressThisWeek"]) == \
        (1, pytest.approx(2 / 3))


def test_a_days_check_in_is_written_again_under_its_own_id(sim, hana):
    habit = create(hana, habit_body(hana, items=[("warm up", None)]))
    item_id = habit["checklistItems"][0]["id"]
    first = check_in(hana, habit["id"], WEDNESDAY, "Partial", checklistItemIds=[item_id])
    assert first.status == 201
    again = check_in(hana, habit["id"], WEDNESDAY, id=first.json()["id"], value=2.5)
    assert again.status == 200
    assert (again.json()["status"], again.json()["value"], again.json()["createdAt"]) == \
        ("Complete", 2.5, first.json()["createdAt"])
    assert check_in(hana, habit["id"], WEDNESDAY).status == 409  # another id for a day that has one
    for day, change in (("2026-06-31", {}), ("2026-06-09", {"status": "Done"}),
                        ("2026-06-09", {"checklistItemIds": [ref.uuid7()]}),
                        ("2026-06-09", {"id": "0191f2c4-1111-4111-8111-111111111111"}),
                        ("2026-06-09", {"durationMinutes": -5})):
        assert check_in(hana, habit["id"], day, **change).status == 400
    hana.call("POST", f"/api/habits/{habit['id']}/archive")
    assert check_in(hana, habit["id"], "2026-06-09").status == 409
    assert list(listed(hana, "?includeArchived=true&include=all")[habit["id"]]["checkIns"][0]) == [
        "id", "habitId", "date", "status", "value", "durationMinutes", "checklistItemIds", "encryptedContent",
        "createdAt", "updatedAt"]


def test_an_update_restates_the_metadata_and_replaces_the_checklist(sim, hana):
    category = sim.add_habit_categories(OWNER, [{"name": "Old"}])
    category_id = category[0]["id"]
    habit = create(hana, habit_body(hana, items=[("a", None), ("b", None)], habitCategoryId=category_id))
    kept, dropped = habit["checklistItems"]
    body = habit_body(hana, habit["id"], "Run far", items=[("a again", kept["id"]), ("c", None)],
                      cadence="WeeklyTarget", targetCompletionsPerWeek=3)
    del body["id"]
    answer = hana.call("PUT", f"/api/habits/{habit['id']}", body)
    assert answer.status == 200
    after = answer.json()
    assert (after["cadence"], after["scheduleType"], after["habitCategoryId"]) == ("WeeklyTarget", "WeeklyTarget", None)
    assert [i["id"] for i in after["checklistItems"]][0] == kept["id"]
    assert dropped["id"] not in {i["id"] for i in after["checklistItems"]}
    for change in ({"cadence": "Hourly"}, {"targetCompletionsPerWeek": 0}, {"scheduleType": "SpecificDays"},
                   {"habitCategoryId": ref.uuid7()}, {"goalType": "Distance"}):
        assert hana.call("PUT", f"/api/habits/{habit['id']}", dict(body, **change)).status == 400
    hana.call("POST", f"/api/habits/categories/{category_id}/archive")
    assert hana.call("PUT", f"/api/habits/{habit['id']}", dict(body, habitCategoryId=category_id)).status == 409


def test_archiving_hides_a_habit_and_a_category_lets_go_of_its_habits(sim, hana):
    category_id = sim.add_habit_categories(OWNER, [{"name": "Mind"}])[0]["id"]
    habit = create(hana, habit_body(hana, habitCategoryId=category_id))
    archived = hana.call("POST", f"/api/habits/{habit['id']}/archive").json()
    assert (archived["isActive"], archived["archivedAt"] is not None) == (False, True)
    assert habit["id"] not in listed(hana) and habit["id"] in listed(hana, "?includeArchived=true")
    assert hana.call("POST", f"/api/habits/{habit['id']}/unarchive").json()["isActive"] is True
    category = hana.call("POST", f"/api/habits/categories/{category_id}/archive").json()
    assert category["isArchived"] is True and listed(hana)[habit["id"]]["habitCategoryId"] is None
    assert hana.call("POST", f"/api/habits/categories/{category_id}/unarchive").json()["isArchived"] is False
    assert listed(hana)[habit["id"]]["habitCategoryId"] is None  # restoring brings back the category only
    assert hana.call("DELETE", f"/api/habits/{habit['id']}").status == 204 and listed(hana) == {}
    other = Member(sim, "ivo@korvella.example")
    assert other.call("POST", f"/api/habits/categories/{category_id}/archive").status == 404


@pytest.mark.parametrize("query", ["?weekStart=8-6-2026", "?include=some", "?includeArchived=1"])
def test_listing_queries_a_service_would_refuse(sim, hana, query):
    assert hana.call("GET", "/api/habits/" + query).status == 400
