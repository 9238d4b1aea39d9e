"""Export, import, backup and restore as a user runs them: the whole account to a file (ciphertext,
or opened here with --plaintext), a plaintext export re-created in another account, a ciphertext
backup put back into the same account under the same ids, and files that never lose what they
held: owner-only, replaced only once the new one is whole."""
import json
import os
import stat

import pytest

import reference_client as ref
from planner_support import EMAIL, PASSWORD, account, cli, kv  # noqa: F401

OTHER = "bea@korvella.example"
KORVELLA = os.environ.get("KORVELLA_BIN", "korvella")
NOT_PLAINTEXT = ("korvella: configuration error: import expects a --plaintext export; restore a ciphertext backup "
                 "with `maint restore` (which preserves record ids), not import\n")
NOT_CIPHERTEXT = ("korvella: configuration error: restore expects a ciphertext backup (from `maint backup`); "
                  "a --plaintext export is re-sealed via `import`, not restore\n")


@pytest.fixture
def stocked(sim, cli):
    """Some of every kind, under ids a client would have minted (a restore sends them back)."""
    sim.configure(today="2026-03-13")
    project = sim.create_project(EMAIL, id=ref.uuid7(), name="Garden", description="the back one",
                                 sections=[{"name": "Beds", "id": ref.uuid7()}])["record"]
    [label] = sim.add_labels(EMAIL, [{"name": "Errands", "id": ref.uuid7()}])
    [category] = sim.add_habit_categories(EMAIL, [{"name": "Health", "iconKey": "heart", "colorToken": "red",
                                                   "sortOrder": 3, "id": ref.uuid7()}])
    sim.add_habits(EMAIL, [
        {"name": "Run", "description": "five km", "unit": "km", "cadence": "WeeklyTarget",
         "targetCompletionsPerWeek": 3, "goalType": "Quantity", "scheduleType": "WeeklyTarget",
         "categoryId": category["id"], "id": ref.uuid7()},
        {"name": "Old habit", "archived": True, "id": ref.uuid7()}])
    sim.add_calendars(EMAIL, [{"name": "Work", "colorToken": "blue", "isVisible": False, "sortOrder": 4,
                               "kind": "Planning"}])
    tasks = sim.add_tasks(EMAIL, [
        {"id": ref.uuid7(), "projectId": project["id"], "content": {"title": "Dig", "details": "deep"},
         "dueAt": "2026-03-20T09:00:00Z", "priority": "High", "isBlocked": True, "labelIds": [label["id"]]},
        {"id": ref.uuid7(), "content": {"title": "Call mum"}}])
    sim.add_calendar_blocks(EMAIL, [{"title": "Dentist", "location": "Main st", "description": "checkup",
                                     "startsAt": "2026-03-13T09:00:00Z", "endsAt": "2026-03-13T10:00:00Z",
                                     "id": ref.uuid7()}])
    return {"project": project["id"], "tasks": [t["id"] for t in tasks]}


def run_ok(result, code=0):
    assert result.returncode == code, (result.returncode, result.stdout[-2000:], result.stderr)
    return result


def test_export_to_stdout_and_to_an_owner_only_file(sim, cli, stocked, tmp_path):
    sim.configure(maxPageSize=1)  # every page must be read, not the first one only
    r = run_ok(cli.korvella("export"))
    assert r.stderr == ""
    document = json.loads(r.stdout)
    assert list(document) == ["calendar", "calendars", "categories", "format", "habits", "labels", "mode",
                              "projects", "tasks"]
    assert (document["format"], document["mode"]) == ("korvella-export", "ciphertext")
    assert sorted(t["id"] for t in document["tasks"]) == sorted(stocked["tasks"])
    assert {h["id"] for h in document["habits"]} == {h["id"] for h in sim.state_of(EMAIL)["habits"]}
    assert [b["id"] for b in document["calendar"]["blocks"]] == [b["id"] for b in sim.state_of(EMAIL)["blocks"]]
    assert "Dig" not in r.stdout and "Garden" not in r.stdout

    folder = tmp_path / "exports"
    folder.mkdir()
    out = folder / "export.json"
    out.write_text("an older and much longer export that must be replaced, not appended to\n" * 100)
    os.chmod(out, 0o644)
    r = run_ok(cli.korvella("export", "--out", str(out), "--plaintext"))
    text = out.read_text()
    assert r.stderr == (f"warning: --plaintext writes DECRYPTED content to {out}; protect it like your password.\n"
                        f"exported (plaintext) {len(text.encode())} bytes to {out}\n")
    assert not text.endswith("\n") and json.loads(text)["mode"] == "plaintext"
    assert stat.S_IMODE(os.stat(out).st_mode) == 0o600
    assert os.listdir(folder) == ["export.json"]  # no temporary file left behind

    r = run_ok(cli.korvella("export", "--out", str(tmp_path / "missing" / "x.json")), 6)
    assert r.stderr.startswith(f"korvella: configuration error: could not write {tmp_path / 'missing' / 'x.json'}: ")


def visible(document, kind, keys):
    return sorted((tuple(item.get(k) for k in keys) for item in document[kind]), key=repr)


def test_a_plaintext_export_carries_every_field_into_another_account(sim, cli, stocked, tmp_path):
    sim.create_account(OTHER, PASSWORD)
    exported = tmp_path / "plain.json"
    run_ok(cli.korvella("export", "--plaintext", "--out", str(exported)))
    source = json.loads(exported.read_text())

    dry = run_ok(cli.korvella("--email", OTHER, "import", str(exported), "--dry-run"))
    # Every project (the inbox too), label, category, named calendar, habit, task and block.
    expected = sum(len(source[k]) for k in ("projects", "labels", "categories", "habits", "tasks", "calendar"))
    expected += len([c for c in source["calendars"] if c["name"] != "Untitled"])
    assert dry.stderr == f"would import {expected} record(s) (dry-run)\n"
    assert sim.state_of(OTHER)["tasks"] == []

    r = run_ok(cli.korvella("--email", OTHER, "import", str(exported)))
    assert r.stderr == f"imported {expected} record(s)\n"
    target = json.loads(run_ok(cli.korvella("--email", OTHER, "export", "--plaintext")).stdout)

    assert visible(target, "projects", ["name", "description"]) == \
        sorted(visible(source, "projects", ["name", "description"]) + [("Inbox", None)], key=repr)
    assert visible(target, "labels", ["name"]) == visible(source, "labels", ["name"])
    assert visible(target, "categories", ["name", "iconKey", "colorToken", "sortOrder"]) == \
        visible(source, "categories", ["name", "iconKey", "colorToken", "sortOrder"])
    calendar_keys = ["name", "colorToken", "isVisible", "sortOrder", "kind"]
    assert set(visible(source, "calendars", calendar_keys)) <= set(visible(target, "calendars", calendar_keys))
    habit_keys = ["name", "description", "unit", "cadence", "goalType", "scheduleType"]
    assert visible(target, "habits", habit_keys) == visible(source, "habits", habit_keys)
    # Tasks land in the project re-made for their old one.
    task_keys = ["title", "details", "dueAt", "priority", "isBlocked", "project"]
    assert visible(target, "tasks", task_keys) == visible(source, "tasks", task_keys)
    block_keys = ["title", "location", "description", "startsAt", "endsAt"]
    assert visible(target, "calendar", block_keys) == visible(source, "calendar", block_keys)
    # New ids throughout.
    assert not {t["id"] for t in target["tasks"]} & {t["id"] for t in source["tasks"]}


def test_an_import_leaves_out_what_the_readme_says_it_leaves_out(sim, cli, stocked, tmp_path):
    # Beside the stock: a subtask that repeats, a completed task, a habit's checklist and check-in.
    sim.add_tasks(EMAIL, [{"projectId": stocked["project"], "parentTaskId": stocked["tasks"][0],
                           "content": {"title": "Edge"}, "recurrenceFrequency": "Daily", "recurrenceInterval": 1,
                           "dueAt": "2026-03-14T09:00:00Z"},
                          {"content": {"title": "Done already"}, "isCompleted": True}])
    sim.add_habits(EMAIL, [{"name": "Stretch", "checklist": ["mat"], "checkIns": [{"date": "2026-03-12"}]}])
    sim.create_account(OTHER, PASSWORD)
    exported = tmp_path / "plain.json"
    run_ok(cli.korvella("export", "--plaintext", "--out", str(exported)))
    source = json.loads(exported.read_text())
    run_ok(cli.korvella("--email", OTHER, "import", str(exported)))
    target = json.loads(run_ok(cli.korvella("--email", OTHER, "export", "--plaintext")).stdout)

    def by_name(document, kind, key="name"):
        return {item[key]: item for item in document[kind]}

    # The exported Inbox comes back as a second project of that name; no project keeps its sections.
    assert [p["sections"] != [] for p in by_name(source, "projects").values()] == [False, True]
    assert sorted(p["name"] for p in target["projects"]) == ["Garden", "Inbox", "Inbox"]
    assert [p["sections"] for p in target["projects"]] == [[], [], []]
    # Tasks lose their labels, their parent, their recurrence and their completion.
    was, tasks = by_name(source, "tasks", "title"), by_name(target, "tasks", "title")
    assert (was["Dig"]["labels"], was["Dig"]["subtaskCount"], was["Edge"]["recurrenceFrequency"],
            was["Done already"]["isCompleted"]) == (["Errands"], 1, "Daily", True)
    assert sorted(tasks) == ["Call mum", "Dig", "Done already", "Edge"]
    assert [(t["labels"], t["subtaskCount"], t["isCompleted"]) for t in tasks.values()] == [([], 0, False)] * 4
    assert (tasks["Edge"]["recurrenceFrequency"], tasks["Edge"]["dueAt"]) == ("None", "2026-03-14T09:00:00Z")
    # Habits lose their category, checklist and check-ins, and an archived one comes back active.
    was, habits = by_name(source, "habits"), by_name(target, "habits")
    assert (was["Run"]["category"], was["Stretch"]["checklistItemCount"], was["Stretch"]["checkInCount"],
            was["Old habit"]["isActive"]) == ("Health", 1, 1, False)
    assert [(h["category"], h["checklistItemCount"], h["checkInCount"], h["isActive"]) for h in habits.values()] \
        == [(None, 0, 0, True)] * 3
    # Every exported calendar comes back as one more beside the account's own default calendar.
    assert len(target["calendars"]) == len(source["calendars"]) + 1


def test_import_refusals_skips_and_failures(sim, cli, tmp_path):
    cipher = tmp_path / "cipher.json"
    run_ok(cli.korvella("export", "--out", str(cipher)))
    sim.clear_requests()
    r = run_ok(cli.korvella("import", str(cipher)), 6)
    assert r.stderr == NOT_PLAINTEXT and sim.requests() == []

    document = {"format": "korvella-export", "mode": "plaintext", "tasks": [], "labels": [], "habits": [],
                "calendar": {"blocks": [{"title": "x", "startsAt": "a", "endsAt": "b"}]},
                "projects": [{"name": "A"}, {"name": "B"}, {"name": None, "__undecryptable": ["name"]}],
                "categories": [{"name": "Wide", "sortOrder": 2**40}, {"name": "Half", "sortOrder": 1.5}],
                "calendars": [{"name": "Untitled"}, {"name": "untitled"}]}
    path = tmp_path / "plain.json"
    path.write_text(json.dumps(document))
    sim.add_fault("/api/projects/", method="POST", status=500, json={"message": "boom"}, times=1)
    r = run_ok(cli.korvella("import", str(path)), 1)
    lines = r.stderr.splitlines()
    assert lines[:2] == ["imported 4 record(s)", "1 record(s) failed and were skipped:"], r.stderr
    assert len(lines) == 3 and lines[2].startswith("  - project 'A': api error 500: "), r.stderr
    # A sort order beyond 32 bits, or a fraction, is no sort order: never a wrapped one.
    categories = {c["id"]: c for c in sim.state_of(EMAIL)["categories"]}
    sent = [json.loads(q["body"]) for q in sim.requests(path="/api/habits/categories", method="POST")]
    assert [("sortOrder" in body) for body in sent] == [False, False]
    assert len(categories) == 2

    r = run_ok(cli.korvella("import", str(path), "--json"), 0)
    report = json.loads(r.stdout)
    assert r.stderr == "" and report == {"applied": True, "dryRun": False, "failed": 0, "failures": [],
                                         "imported": 5}


def test_backup_then_an_emptied_account_then_restore_gives_the_same_rows(sim, cli, stocked, tmp_path):
    sim.configure(maxPageSize=1)
    backup = tmp_path / "backup.json"
    r = run_ok(cli.korvella("maint", "backup", "--out", str(backup)))
    assert r.stderr == f"backed up (ciphertext) {backup.stat().st_size} bytes to {backup}\n"
    assert stat.S_IMODE(os.stat(backup).st_mode) == 0o600
    before = sim.state_of(EMAIL)
    sim.empty_account(EMAIL)

    dry = run_ok(cli.korvella("maint", "restore", str(backup), "--dry-run", "--json"))
    rows = len(before["tasks"]) + len(before["projects"]) + len(before["labels"]) + len(before["categories"]) \
        + len(before["habits"]) + len(before["blocks"])
    assert json.loads(dry.stdout) == {"applied": False, "dryRun": True, "wouldRestore": rows}
    refused = run_ok(cli.korvella("maint", "restore", str(backup)), 6)
    assert refused.stderr == (f"korvella: configuration error: restore re-creates {rows} record(s) in this account; "
                              "re-run with --yes (or --dry-run to preview). Restore targets the SAME account whose "
                              "ids were backed up.\n")

    r = run_ok(cli.korvella("maint", "restore", str(backup), "--yes"), 1)
    # The inbox was never removed: its row is the one already present.
    assert r.stderr == f"restored {rows - 1} record(s); 1 failed/skipped (e.g. already present or a dangling " \
                       "reference).\n"
    after = sim.state_of(EMAIL)

    def rows_of(state, kind, keys):
        return [{k: row.get(k) for k in keys} for row in state[kind]]

    assert rows_of(after, "tasks", ["id", "encryptedContent", "projectId", "dueAt", "priority", "labelDetails"]) == \
        rows_of(before, "tasks", ["id", "encryptedContent", "projectId", "dueAt", "priority", "labelDetails"])
    assert rows_of(after, "projects", ["id", "encryptedContent", "sections"]) == \
        rows_of(before, "projects", ["id", "encryptedContent", "sections"])
    for kind in ("labels", "categories"):
        assert rows_of(after, kind, ["id", "encryptedContent"]) == rows_of(before, kind, ["id", "encryptedContent"])
    assert rows_of(after, "habits", ["id", "encryptedContent", "cadence", "goalType", "habitCategoryId",
                                     "isActive"]) == \
        rows_of(before, "habits", ["id", "encryptedContent", "cadence", "goalType", "habitCategoryId", "isActive"])
    # The archived habit comes back archived: archived again right after its create.
    [old_habit] = [h["id"] for h in before["habits"] if not h["isActive"]]
    posts = [(r["path"], json.loads(r["body"] or "{}").get("id")) for r in sim.requests(method="POST")
             if r["path"].startswith("/api/habits/") and not r["path"].startswith("/api/habits/categories")]
    archived_at = posts.index((f"/api/habits/{old_habit}/archive", None))
    assert posts[archived_at - 1] == ("/api/habits/", old_habit)
    assert [p for p, _ in posts].count(f"/api/habits/{old_habit}/archive") == 1
    assert rows_of(after, "blocks", ["id", "encryptedContent", "startsAt", "endsAt"]) == \
        rows_of(before, "blocks", ["id", "encryptedContent", "startsAt", "endsAt"])

    plain = tmp_path / "plain.json"
    run_ok(cli.korvella("export", "--plaintext", "--out", str(plain)))
    assert run_ok(cli.korvella("maint", "restore", str(plain)), 6).stderr == NOT_CIPHERTEXT


def test_file_errors_name_the_path_once_with_the_systems_text(sim, cli, tmp_path):
    missing = tmp_path / "missing"
    latin1 = tmp_path / "latin1.json"
    latin1.write_bytes(b'{"mode": "ciphertext", "labels": ["caf\xe9"]}')
    cases = [
        (["export", "--out", f"{missing}/x.json"], f"could not write {missing}/x.json: No such file or directory"),
        (["maint", "backup", "--out", f"{missing}/b.json"],
         f"could not write {missing}/b.json: No such file or directory"),
        (["export", "--out", str(tmp_path)], f"could not write {tmp_path}: Is a directory"),
        (["import", f"{missing}/p.json"], f"could not read {missing}/p.json: No such file or directory"),
        (["maint", "restore", f"{missing}/c.json"], f"could not read {missing}/c.json: No such file or directory"),
        (["import", str(tmp_path)], f"could not read {tmp_path}: not a regular file"),
        (["maint", "restore", str(latin1), "--yes"],
         f"could not read {latin1}: stream did not contain valid UTF-8"),
    ]
    for args, message in cases:
        r = cli.korvella(*args)
        assert (r.returncode, r.stdout, r.stderr) == (6, "", f"korvella: configuration error: {message}\n"), args


def test_a_backup_cut_short_by_a_full_disk_leaves_the_old_file_whole(sim, cli, tmp_path):
    # Enough content that the backup cannot fit in the small file system.
    sim.add_tasks(EMAIL, [{"content": {"title": f"Task number {i} " + "x" * 200}} for i in range(400)])
    disk = tmp_path / "disk"
    disk.mkdir()
    script = (f"mount -t tmpfs -o size=64k tmpfs {disk} || exit 99; "
              f"printf 'the old backup' > {disk}/backup.json; "
              f"{KORVELLA} maint backup --out {disk}/backup.json; echo \"rc=$?\"; "
              f"cat {disk}/backup.json; echo; ls -a {disk}")
    r = cli.run("unshare", "-m", "sh", "-c", script)
    if r.returncode == 99 or "rc=" not in r.stdout:
        pytest.skip(f"no private tmpfs here: {r.stderr.strip()}")
    assert "rc=6" in r.stdout, (r.stdout, r.stderr)
    assert f"korvella: configuration error: could not write {disk}/backup.json: " in r.stderr
    lines = r.stdout.splitlines()
    assert lines[lines.index("rc=6") + 1] == "the old backup"
    # The half-written temporary file is gone too.
    assert sorted(lines[lines.index("rc=6") + 2:]) == [".", "..", "backup.json"]
