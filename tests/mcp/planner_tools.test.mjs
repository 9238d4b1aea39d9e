// The habit, category, check-in, calendar, block and planning tools as an MCP
// host calls them through the official SDK client, against the simulator: what
// they answer, what the simulator opened of what they sealed, and that a
// preview writes nothing.
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import { EMAIL, connect, killLeftovers, startSimulator, testEnvironment } from "./harness.mjs";

const MONDAY = "2026-06-08";
const at = (day, hour, minute = 0) =>
  `2026-06-${String(day).padStart(2, "0")}T${String(hour).padStart(2, "0")}:${String(minute).padStart(2, "0")}:00Z`;

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

describe("the planner tools", () => {
  let server;
  let call;
  beforeEach(async () => {
    await sim.reset();
    await sim.createAccount();
    await sim.control("PUT", "/config", { today: MONDAY });
    server = await connect(testEnvironment(sim));
    call = async (name, args) => {
      const result = await server.client.callTool({ name, arguments: args });
      assert.equal(result.content.length, 1);
      return { isError: result.isError, text: result.content[0].text };
    };
  });

  // The tool's answer as JSON, after checking it is not an error.
  async function value(name, args) {
    const { isError, text } = await call(name, args);
    assert.equal(isError, false, `${name}: ${text}`);
    return JSON.parse(text);
  }
  async function preview(name, args) {
    const answer = await value(name, args);
    assert.deepEqual(Object.keys(answer), ["action", "applied", "dryRun", "hint", "preview"]);
    assert.equal(answer.action, name);
    assert.equal(answer.dryRun, true);
    assert.equal(answer.hint, "Re-call this tool with confirm=true to apply the change.");
    return answer.preview;
  }
  const planner = () => sim.control("GET", `/planner/${encodeURIComponent(EMAIL)}`);
  const clearRequests = () => sim.control("DELETE", "/requests");
  const writes = async () =>
    (await sim.requests()).filter((r) => r.method !== "GET" && !r.path.startsWith("/api/auth/")).map((r) => `${r.method} ${r.path}`);
  // What the simulator opened under a binding: it must have opened with the account key.
  async function sealed(binding) {
    const { blobs } = await sim.control("GET", `/blobs?binding=${encodeURIComponent(binding)}`);
    assert.ok(blobs.length > 0, `nothing sealed under ${binding}`);
    for (const entry of blobs) {
      assert.ok(entry.opened && entry.asExpected && entry.wellFormed, JSON.stringify(entry));
      assert.deepEqual(entry.openedBy, { key: "account", account: EMAIL });
    }
    return blobs.at(-1).plaintext;
  }
  async function neverSent(...texts) {
    for (const text of texts) {
      const found = await sim.control("POST", "/plaintext", { text });
      assert.equal(found.found, false, `${text} was sent in the clear`);
    }
  }

  test("a habit with a category and check-ins: sealed here, previews first, then applied", async () => {
    const category = await value("create_habit_category", { name: "Health", color_token: "red" });
    assert.deepEqual([category.name, category.iconKey, category.colorToken], ["Health", "shapes", "red"]);
    assert.equal(await sealed(`habitcategory:${category.id}`), '{"name":"Health","iconKey":"shapes"}');

    const habit = await value("create_habit", {
      name: "Stretch", description: "ten minutes", category_id: category.id, checklist_items: ["neck", "back"],
    });
    assert.deepEqual([habit.name, habit.description, habit.category, habit.cadence, habit.goalType,
      habit.checklistItemCount], ["Stretch", "ten minutes", "Health", "Daily", "Completion", 2]);
    assert.equal(await sealed(`habit:${habit.id}`), '{"name":"Stretch","description":"ten minutes","unit":null}');
    const [stored] = (await planner()).habits;
    assert.deepEqual([stored.targetCompletionsPerWeek, stored.goalComparison], [7, "AtLeast"]);
    await neverSent("Stretch", "ten minutes", "Health", "neck");

    await clearRequests();
    const first = { habit_id: habit.id, date: MONDAY, note: "stiff" };
    assert.deepEqual(await preview("log_habit_check_in", first),
      { date: MONDAY, habitId: habit.id, hasNote: true, overwritesExisting: false, status: "Complete" });
    assert.deepEqual(await writes(), [], "a preview writes nothing");
    const logged = await value("log_habit_check_in", { ...first, confirm: true });
    assert.deepEqual(logged, { checklistItemIds: [], date: MONDAY, durationMinutes: null, habitId: habit.id,
      id: logged.id, status: "Complete", value: null });
    assert.equal(await sealed(`habitcheckin:${logged.id}`), '{"note":"stiff"}');
    await neverSent("stiff");
    // The same day again overwrites under the same id; no note seals a null one.
    assert.equal((await preview("log_habit_check_in", { habit_id: habit.id, date: MONDAY })).overwritesExisting, true);
    const again = await value("log_habit_check_in", { habit_id: habit.id, date: MONDAY, status: "Partial", value: 2, confirm: true });
    assert.deepEqual([again.id, again.status, again.value], [logged.id, "Partial", 2]);
    assert.equal(await sealed(`habitcheckin:${logged.id}`), '{"note":null}');
    await value("log_habit_check_in", { habit_id: habit.id, date: "2026-06-09", confirm: true });

    const listed = await value("list_habits", { week_start: MONDAY });
    assert.equal(listed.count, 1);
    assert.deepEqual([listed.habits[0].name, listed.habits[0].completedThisWeek, listed.habits[0].checkInCount],
      ["Stretch", 1, 2]);
    assert.equal((await sim.requests("/api/habits/")).at(-1).query, `weekStart=${MONDAY}&include=all`);

    await clearRequests();
    assert.deepEqual(await preview("update_habit", { id: habit.id, name: "Stretch well", checklist_items: [] }), {
      checklistReplaced: true, current: { cadence: "Daily", goalType: "Completion", name: "Stretch" }, id: habit.id,
      proposed: { cadence: "Daily", goalType: "Completion", name: "Stretch well", targetCompletionsPerWeek: 7 },
    });
    assert.deepEqual(await writes(), []);
    const renamed = await value("update_habit", { id: habit.id, name: "Stretch well", checklist_items: [], confirm: true });
    assert.deepEqual([renamed.name, renamed.description, renamed.checklistItemCount], ["Stretch well", "ten minutes", 0]);
    const kept = await value("update_habit", { id: habit.id, checklist_items: [[null, "shoulders"]], confirm: true });
    assert.equal(kept.checklistItemCount, 1);

    await clearRequests();
    assert.deepEqual(await preview("archive_habit", { id: habit.id }), { id: habit.id, note: "Stops scheduling; keeps history." });
    assert.deepEqual(await preview("delete_habit", { id: habit.id, confirm: false }),
      { id: habit.id, note: "Permanently deletes the habit and its check-ins." });
    assert.deepEqual(await preview("clear_habit_check_in", { habit_id: habit.id, date: MONDAY }), { date: MONDAY, habitId: habit.id });
    assert.deepEqual(await preview("update_habit_category", { id: category.id, sort_order: 4 }), {
      current: { colorToken: "red", name: "Health" }, id: category.id,
      proposed: { colorToken: "red", iconKey: "shapes", name: "Health" },
    });
    assert.deepEqual(await preview("unarchive_habit_category", { id: "no-such-category" }), {
      id: "no-such-category", note: "Habits stayed detached when it was archived; restore brings back the category only.",
    });
    assert.deepEqual(await writes(), []);

    assert.deepEqual(await value("clear_habit_check_in", { habit_id: habit.id, date: MONDAY, confirm: true }),
      { cleared: true, date: MONDAY, habitId: habit.id });
    assert.equal((await value("archive_habit", { id: habit.id, confirm: true })).isActive, false);
    assert.deepEqual(await call("update_habit", { id: habit.id, name: "x" }), {
      isError: true, text: `update_habit failed: api error 404: habit ${habit.id} not found (active habits only)`,
    });
    assert.deepEqual(await call("log_habit_check_in", { habit_id: habit.id, date: MONDAY }), {
      isError: true, text: `log_habit_check_in failed: api error 404: habit ${habit.id} not found (active habits only)`,
    });
    assert.equal((await value("list_habits", {})).count, 0);
    const archived = await value("list_habits", { include_archived: true });
    assert.deepEqual(archived.habits.map((h) => h.isActive), [false]);
    assert.deepEqual(await value("delete_habit", { id: habit.id, confirm: true }), { deleted: true, id: habit.id });
    assert.deepEqual(await value("list_habits", { include_archived: true }), { count: 0, habits: [] });

    const recolored = await value("update_habit_category", { id: category.id, color_token: "teal", confirm: true });
    assert.deepEqual([recolored.name, recolored.colorToken], ["Health", "teal"]);
    assert.equal((await value("archive_habit_category", { id: category.id, confirm: true })).isArchived, true);
    const categories = await value("list_habit_categories");
    assert.deepEqual([categories.count, categories.categories[0]?.name], [1, "Health"]);
    await neverSent("shoulders");
    await server.close();
  });

  test("a category whose content does not open is listed, and replaced only by an update that names it", async () => {
    const [garbled] = await sim.control("POST", "/habit-categories",
      { email: EMAIL, categories: [{ name: "x", contentState: "garbled" }] }).then((a) => a.categories);
    const listed = await value("list_habit_categories");
    assert.equal(listed.count, 1);
    assert.deepEqual([listed.categories[0].name, listed.categories[0].__undecryptable], [null, ["name"]]);
    await clearRequests();
    const refused = await call("update_habit_category", { id: garbled.id, icon_key: "heart", confirm: true });
    assert.equal(refused.isError, true);
    assert.equal(refused.text, `update_habit_category failed: refused: category ${garbled.id} has content this ` +
      "device cannot open; give its name to replace that content with this update's values (the first line of " +
      "the content on the command line, `name` in a tool call)");
    assert.deepEqual(await writes(), []);
    const renamed = await value("update_habit_category", { id: garbled.id, name: "New", confirm: true });
    assert.deepEqual([renamed.name, renamed.iconKey], ["New", "shapes"]);
    assert.equal(await sealed(`habitcategory:${garbled.id}`), '{"name":"New","iconKey":"shapes"}');
    await server.close();
  });

  test("a calendar with a recurring block: conflicts as answers, previews that send nothing", async () => {
    const calendar = await value("create_calendar", { name: "Work" });
    assert.equal(calendar.name, "Work");
    const [made] = await sim.requests("/api/calendars");
    assert.deepEqual(Object.keys(JSON.parse(made.body)).sort(), ["encryptedContent", "id"]);
    assert.equal(await sealed(`calendar:${calendar.id}`), '{"name":"Work"}');

    await clearRequests();
    const change = { id: calendar.id, is_default: true, color_token: "crimson" };
    const shown = await preview("update_calendar", change);
    assert.deepEqual([shown.renamed, shown.proposed.name, shown.proposed.isDefault, shown.proposed.colorToken],
      [false, "Work", true, "crimson"]);
    assert.deepEqual(await writes(), []);
    const updated = await value("update_calendar", { ...change, confirm: true });
    assert.deepEqual([updated.isDefault, updated.colorToken], [true, "crimson"]);
    assert.deepEqual(await writes(), [`PUT /api/calendars/${calendar.id}`], "no re-seal without a name");

    const standup = await value("create_calendar_block", {
      title: "Standup", location: "   ", description: "notes", starts_at: at(8, 9), ends_at: at(8, 10),
      recurrence_frequency: "Weekly", reminder_minutes_before: [15], korvella_calendar_id: calendar.id,
    });
    const series = standup.recurrenceSeriesId;
    assert.ok(series);
    assert.deepEqual([standup.title, standup.location, standup.reminderMinutesBefore], ["Standup", null, [15]]);
    assert.equal(await sealed(`series:${series}`), '{"title":"Standup","description":"notes"}');
    await neverSent("Standup", "notes", "Work");

    const window = await value("list_calendar_blocks", { start: MONDAY, end: "2026-06-21" });
    assert.deepEqual([window.count, window.startsAt.slice(0, 10)], [2, MONDAY]);
    assert.deepEqual(window.blocks.map((b) => [b.title, b.startsAt]), [["Standup", at(8, 9)], ["Standup", at(15, 9)]]);
    assert.equal((await sim.requests("/api/calendar/blocks")).at(-1).query, `start=${MONDAY}&end=2026-06-21`);

    await clearRequests();
    const second = window.blocks[1].id;
    const move = { id: second, title: "Standup (late)", starts_at: at(15, 10), ends_at: at(15, 11) };
    assert.deepEqual(await preview("update_calendar_block", move), {
      id: second, recurrenceScope: "ThisOccurrence", recurring: false,
      proposed: { endsAt: at(15, 11), korvellaCalendarId: null, startsAt: at(15, 10), taskId: null, title: "Standup (late)" },
    });
    assert.deepEqual(await writes(), []);
    // Without the series id the block's series is found in the listing, so its
    // content stays where every occurrence reads it.
    const moved = await value("update_calendar_block", { ...move, confirm: true });
    assert.deepEqual([moved.title, moved.startsAt, moved.description], ["Standup (late)", at(15, 10), null]);
    assert.equal(await sealed(`series:${series}`), '{"title":"Standup (late)"}');
    await neverSent("Standup (late)");
    assert.deepEqual(await sim.control("GET", `/blobs?binding=${encodeURIComponent(`calendarblock:${second}`)}`), { blobs: [] });

    // A clash is an answer, not an error; a soft one goes through when allowed.
    await sim.control("POST", "/calendar-blocks", { email: EMAIL, count: 0, blocks: [
      { title: "Gym", startsAt: at(9, 9), endsAt: at(9, 11) },
      { title: "Flight", startsAt: at(10, 9), endsAt: at(10, 11), external: true }] });
    const clash = { title: "Focus", starts_at: at(9, 10), ends_at: at(9, 12) };
    const refused = await value("create_calendar_block", clash);
    assert.deepEqual(Object.keys(refused), ["applied", "conflict", "hint"]);
    assert.deepEqual([refused.applied, refused.conflict.classification, refused.conflict.conflictCount], [false, "soft", 1]);
    const accepted = await value("create_calendar_block", { ...clash, allow_soft_conflict: true });
    assert.equal(accepted.startsAt, at(9, 10));
    const hard = await value("create_calendar_block", { ...clash, starts_at: at(10, 10), ends_at: at(10, 12), allow_soft_conflict: true });
    assert.equal(hard.conflict.classification, "hard");
    await neverSent("Focus");

    await clearRequests();
    assert.deepEqual(await preview("delete_calendar_block", { id: accepted.id }), { id: accepted.id, recurrenceScope: "ThisOccurrence" });
    for (const name of ["archive_calendar", "unarchive_calendar", "delete_calendar"]) {
      assert.deepEqual(Object.keys(await preview(name, { id: calendar.id })), ["id", "note"]);
    }
    assert.deepEqual(await writes(), []);
    assert.deepEqual(await value("delete_calendar_block", { id: accepted.id, confirm: true }),
      { deleted: true, id: accepted.id, recurrenceScope: "ThisOccurrence" });
    assert.equal((await sim.requests(`/api/calendar/blocks/${accepted.id}`)).at(-1).query, "recurrenceScope=ThisOccurrence");
    assert.deepEqual(await value("delete_calendar_block", { id: standup.id, recurrence_scope: "EntireSeries", confirm: true }),
      { deleted: true, id: standup.id, recurrenceScope: "EntireSeries" });
    assert.deepEqual((await planner()).blocks.filter((b) => b.recurrenceSeriesId === series), []);

    const refusedDefault = await call("delete_calendar", { id: calendar.id, confirm: true });
    assert.equal(refusedDefault.isError, true);
    assert.match(refusedDefault.text, /^delete_calendar failed: api error 409: /);
    assert.deepEqual(await call("update_calendar", { id: "nope" }),
      { isError: true, text: "update_calendar failed: api error 404: calendar nope not found" });
    const all = await value("list_calendars", { include_archived: true });
    assert.ok(all.calendars.some((c) => c.id === calendar.id && c.isDefault));
    await server.close();
  });

  test("the planning summary of a day and its week as the service counts them", async () => {
    const wednesday = "2026-06-10";
    await sim.control("POST", "/tasks", { email: EMAIL, count: 0, raw: false, tasks: [
      { dueAt: at(10, 9), priority: "High" }, { dueAt: at(10, 17) }, { dueAt: at(12, 9) },
      { dueAt: at(10, 9), isCompleted: true, completedAt: at(10, 11) }] });
    await sim.control("POST", "/habits", { email: EMAIL, count: 0, habits: [
      { name: "Read", checkIns: [{ date: wednesday }, { date: MONDAY }] },
      { name: "Walk", checkIns: [{ date: "2026-06-09" }] }] });
    await sim.control("POST", "/calendar-blocks", { email: EMAIL, count: 0, blocks: [
      { title: "A", startsAt: at(10, 9), endsAt: at(10, 11) }, { title: "B", startsAt: at(10, 10), endsAt: at(10, 12) },
      { title: "C", startsAt: at(12, 9), endsAt: at(12, 10, 30) }] });
    assert.deepEqual(await value("get_planning_summary", { date: wednesday }), {
      daily: { activeHabits: 2, busyMinutes: 180, calendarBlocks: 2, completedHabits: 1, completedTasks: 1,
        date: wednesday, highPriorityOpenTasks: 1, openTasks: 2, pressure: "moderate" },
      weekly: { activeHabits: 2, busyMinutes: 270, calendarBlocks: 3, completedHabits: 3, completedTasks: 1,
        openTasks: 3, pressure: "low", weekEnd: "2026-06-14", weekStart: MONDAY },
    });
    const today = await value("get_planning_summary", {});
    assert.equal(today.daily.date, MONDAY);
    assert.deepEqual((await sim.requests("/api/planning/summary")).map((r) => r.query), [`date=${wednesday}`, ""]);
    await server.close();
  });

  test("arguments that do not fit the records are refused before anything is sent", async () => {
    await clearRequests();
    const refusals = [
      ["update_calendar_block", { id: "b", starts_at: at(8, 9), ends_at: at(8, 10) }, "missing field `title`"],
      ["create_calendar_block", { title: "T", startsAt: at(8, 9), endsAt: at(8, 10) }, "missing field `starts_at`"],
      ["log_habit_check_in", { id: "h", date: MONDAY }, "missing field `habit_id`"],
      ["clear_habit_check_in", { habit_id: "h" }, "missing field `date`"],
      ["archive_habit", { habit_id: "h" }, "missing field `id`"],
      ["update_habit", { id: "h", checklist_items: ["bare"] }, 'invalid type: string "bare", expected struct ChecklistItemArg'],
      ["update_habit", { id: "h", checklist_items: [["i", "t", "x"]] }, "invalid length 3, expected fewer elements in array"],
      ["create_habit", { name: "n", checklist_items: [{ text: "t" }] }, "invalid type: map, expected a string"],
      ["create_habit", { name: "n", target_completions_per_week: 7.5 }, "invalid type: floating point `7.5`, expected i32"],
      ["create_calendar_block", { title: "T", starts_at: "s", ends_at: "e", reminder_minutes_before: 15 },
        "invalid type: integer `15`, expected a sequence"],
      ["create_calendar", { name: null }, "invalid type: null, expected a string"],
      ["list_calendars", { include_archived: "true" }, 'invalid type: string "true", expected a boolean'],
    ];
    for (const [name, args, message] of refusals) {
      await assert.rejects(server.client.callTool({ name, arguments: args }),
        (error) => error.code === -32602 && error.message.endsWith(`failed to deserialize parameters: ${message}`),
        `${name} ${JSON.stringify(args)}`);
    }
    assert.deepEqual((await sim.requests()).filter((r) => !r.path.startsWith("/api/auth/")), []);
    await server.close();
  });
});
