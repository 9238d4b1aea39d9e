"""State actions, deletion with a recurrence scope, subtask order, labels and the listing's
include filter."""
import pytest

import reference_client as ref
from task_support import Member, create_body

EMAIL = "sara@korvella.example"


@pytest.fixture
def sara(sim):
    return Member(sim, EMAIL)


def make(member, title, **members):
    answer = member.call("POST", "/api/tasks/", create_body(member.dek, member.inbox, title, **members))
    assert answer.status == 201, answer.body
    return answer.json()


def weekly(member, title="Water plants", due="2026-03-02T09:00:00Z"):
    return make(member, title, dueAt=due, recurrenceFrequency="Weekly", recurrenceInterval=1,
                recurrenceSeriesId=ref.uuid7())


def act(member, task_id, verb):
    return member.call("POST", f"/api/tasks/{task_id}/{verb}")


def series_of(member, task):
    tasks = member.call("GET", "/api/tasks/?include=all").json()
    return sorted((t for t in tasks if t["recurrenceSeriesId"] == task["recurrenceSeriesId"]),
                  key=lambda t: t["dueAt"])


def test_completing_an_occurrence_carries_the_series_forward_with_its_content(sim, sara):
    task = weekly(sara)
    done = act(sara, task["id"], "complete")
    assert done.status == 200 and done.json()["isCompleted"] and done.json()["completedAt"]
    first, following = series_of(sara, task)
    assert (following["dueAt"], following["isCompleted"]) == ("2026-03-09T09:00:00Z", False)
    assert following["encryptedContent"] == task["encryptedContent"]  # bound to the series, so it opens
    act(sara, following["id"], "pause")
    act(sara, following["id"], "complete")
    assert len(series_of(sara, task)) == 2  # a paused series mints nothing


def test_reopen_undoes_completion_and_cancellation(sim, sara):
    task = make(sara, "One-off")
    assert act(sara, task["id"], "cancel").json()["canceledAt"] is not None
    reopened = act(sara, task["id"], "reopen").json()
    assert (reopened["isCompleted"], reopened["canceledAt"], reopened["completedAt"]) == (False, None, None)


def test_skip_moves_the_due_time_and_refuses_a_one_off_task(sim, sara):
    task = weekly(sara)
    assert act(sara, task["id"], "skip").json()["dueAt"] == "2026-03-09T09:00:00Z"
    assert len(series_of(sara, task)) == 1
    assert act(sara, make(sara, "Once")["id"], "skip").status == 400


def test_only_the_owner_pauses_a_shared_series(sim, sara):
    mark = Member(sim, "mark@korvella.example")
    project = sim.create_project(EMAIL, name="Home", shared=True, members=[{"email": mark.email}])
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": project["record"]["id"], "recurrenceFrequency": "Weekly",
                                          "recurrenceSeriesId": ref.uuid7(), "content": {"title": "Bins"}}])
    assert act(mark, task["id"], "pause").status == 403
    paused = act(sara, task["id"], "pause")
    assert paused.status == 200 and paused.json()["recurrencePaused"] is True
    assert act(sara, task["id"], "resume").json()["recurrencePaused"] is False


@pytest.mark.parametrize("scope,left", [
    ("ThisOccurrence", ["2026-03-02", "2026-03-16"]),
    ("ThisAndFollowing", ["2026-03-02"]),
    ("EntireSeries", []),
])
def test_a_deletion_reaches_the_occurrences_its_scope_names(sim, sara, scope, left):
    first = weekly(sara)
    act(sara, first["id"], "complete")
    second = series_of(sara, first)[1]
    act(sara, second["id"], "complete")
    assert sara.call("DELETE", f"/api/tasks/{second['id']}?recurrenceScope={scope}").status == 204
    assert [t["dueAt"][:10] for t in series_of(sara, first)] == left


@pytest.mark.parametrize("query", ["", "?recurrenceScope=thisoccurrence", "?recurrenceScope=All"])
def test_a_deletion_needs_a_scope_in_its_canonical_spelling(sim, sara, query):
    task = make(sara, "Keep me")
    assert sara.call("DELETE", f"/api/tasks/{task['id']}{query}").status == 400
    assert sara.listed_ids() == {task["id"]}


def test_deleting_a_parent_takes_its_subtasks(sim, sara):
    parent = make(sara, "Parent")
    make(sara, "Child", parentTaskId=parent["id"])
    keep = make(sara, "Other")
    assert sara.call("DELETE", f"/api/tasks/{parent['id']}?recurrenceScope=ThisOccurrence").status == 204
    assert sara.listed_ids() == {keep["id"]}


def test_reorder_puts_the_named_subtasks_first_and_keeps_the_rest_in_order(sim, sara):
    parent = make(sara, "Parent")
    a, b, c, d = (make(sara, name, parentTaskId=parent["id"])["id"] for name in "abcd")
    answer = sara.call("POST", f"/api/tasks/{parent['id']}/subtasks/reorder", {"orderedSubtaskIds": [c, a]})
    assert answer.status == 200
    rows = answer.json()["subtasks"]
    assert [r["id"] for r in rows] == [c, a, b, d] and [r["sortOrder"] for r in rows] == [0, 1, 2, 3]
    assert [r["id"] for r in sara.call("GET", f"/api/tasks/{parent['id']}/subtasks").json()] == [c, a, b, d]
    stranger = sara.call("POST", f"/api/tasks/{parent['id']}/subtasks/reorder",
                         {"orderedSubtaskIds": [parent["id"]]})
    assert stranger.status == 400


def test_labels_replace_the_set_and_show_their_sealed_names(sim, sara):
    label = sim.add_labels(EMAIL, [{"name": "urgent"}])[0]
    task = make(sara, "Tagged", labelIds=[label["id"], label["id"]])
    assert task["labelDetails"] == [label]
    assert sara.call("PUT", f"/api/tasks/{task['id']}/labels", {"labelIds": [], "introductions": []}).status == 204
    assert sara.task(task["id"])["labelDetails"] == []
    unknown = {"labelIds": [ref.uuid7()], "introductions": []}
    assert sara.call("PUT", f"/api/tasks/{task['id']}/labels", unknown).status == 400


def test_the_include_filter_of_the_listing(sim, sara):
    open_task, done = make(sara, "Open"), make(sara, "Done")
    act(sara, done["id"], "complete")
    assert sara.listed_ids("?include=all") == {open_task["id"], done["id"]}
    assert sara.listed_ids("?include=open") == {open_task["id"]}
    assert sara.listed_ids("?include=closed") == {done["id"]}
    assert sara.call("GET", "/api/tasks/?include=everything").status == 400


def test_a_parent_lists_its_subtask_rows_and_counts(sim, sara):
    parent = make(sara, "Parent")
    child = make(sara, "Child", parentTaskId=parent["id"])
    act(sara, child["id"], "complete")
    record = sara.task(parent["id"])
    assert (record["subtaskCount"], record["completedSubtaskCount"]) == (1, 1)
    [row] = record["subtasks"]
    assert len(row) == 22 and (row["id"], row["isCompleted"], row["sortOrder"]) == (child["id"], True, 0)


def test_a_plaintext_that_left_the_machine_is_found_and_a_sealed_one_is_not(sim, sara):
    make(sara, "Secret title", dueAt="2026-04-01 Dentist")
    assert sim.plaintext_sent("Secret title")["found"] is False
    hit = sim.plaintext_sent("Dentist")
    assert hit["found"] and hit["requests"][0]["path"] == "/api/tasks/"
