// search, evaluate_task_automations and export_account as an MCP host calls
// them through the official SDK client, against the simulator: what is matched
// here and never sent, what is written only on confirm=true, and what the
// export file holds and how it is put on disk.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import { EMAIL, KORVELLA_MCP, connect, killLeftovers, startSimulator, testEnvironment } from "./harness.mjs";

const LISTINGS = ["/api/tasks/", "/api/projects/", "/api/labels/", "/api/habits/categories", "/api/habits/",
  "/api/calendar/blocks"];
const UNKNOWN_KIND = "search failed: configuration error: unknown search type `tag` " +
  "(use task | project | label | category | habit | calendar)";

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

const e = encodeURIComponent;
const addTasks = async (tasks) => (await sim.control("POST", "/tasks", { email: EMAIL, tasks, count: 0, raw: false })).tasks;
const clearRequests = () => sim.control("DELETE", "/requests");
const apiRequests = async () => (await sim.requests()).filter((r) => !r.path.startsWith("/api/auth/"));
const writes = async () =>
  (await apiRequests()).filter((r) => r.method !== "GET").map((r) => `${r.method} ${r.path}`);

// A little of every kind, all opening; answers the ids by name.
async function stock() {
  await sim.control("PUT", "/config", { today: "2026-03-13" });
  const [errands] = (await sim.control("POST", "/labels", { email: EMAIL, labels: [{ name: "Errands" }] })).labels;
  const project = (await sim.control("POST", "/projects",
    { email: EMAIL, name: "Milk run", sections: [{ name: "Dairy aisle" }] })).record;
  const [milk, creme, privet] = await addTasks([
    { content: { title: "Buy milk", details: "two litres" }, labelIds: [errands.id] },
    { content: { title: "CR\u00c8ME BR\u00dbL\u00c9E", details: null } },
    { content: { title: "\u041f\u0420\u0418\u0412\u0415\u0422 notes" }, isCompleted: true },
  ]);
  const [category] = (await sim.control("POST", "/habit-categories",
    { email: EMAIL, categories: [{ name: "Health" }] })).categories;
  const [habit] = (await sim.control("POST", "/habits", { email: EMAIL, count: 0, habits: [
    { name: "Drink water", description: "eight glasses", categoryId: category.id },
    { name: "Drink milk", archived: true },
  ] })).habits;
  const [block] = (await sim.control("POST", "/calendar-blocks", { email: EMAIL, count: 0, blocks: [
    { title: "Dentist", location: "Milk street", startsAt: "2026-03-13T09:00:00Z", endsAt: "2026-03-13T10:00:00Z" },
  ] })).blocks;
  return { label: errands.id, project: project.id, milk: milk.id, creme: creme.id, privet: privet.id,
    category: category.id, habit: habit.id, block: block.id };
}

describe("the query tools", () => {
  let server;
  let call;
  beforeEach(async () => {
    await sim.reset();
    await sim.createAccount();
    server = await connect(testEnvironment(sim));
    call = async (name, args) => {
      const result = await server.client.callTool({ name, arguments: args });
      assert.equal(result.content.length, 1);
      return { isError: result.isError, text: result.content[0].text };
    };
  });
  async function value(name, args) {
    const { isError, text } = await call(name, args);
    assert.equal(isError, false, `${name}: ${text}`);
    return JSON.parse(text);
  }
  async function failure(name, args) {
    const { isError, text } = await call(name, args);
    assert.equal(isError, true, `${name} did not fail: ${text}`);
    return text;
  }

  describe("search", () => {
    let ids;
    beforeEach(async () => (ids = await stock()));
    const hits = (answer) => answer.matches.map((m) => [m.kind, m.id]);

    test("matches each family on its own fields here, and never sends the query", async () => {
      await clearRequests();
      const milk = await value("search", { query: "milk" });
      // A task title and a project name; not the archived habit nor the block's location.
      assert.deepEqual(hits(milk), [["task", ids.milk], ["project", ids.project]]);
      assert.deepEqual(Object.keys(milk), ["count", "matches", "searched", "unreadableItems"]);
      // Three tasks, the inbox and the project, the label, the category, the active habit, the block.
      assert.deepEqual([milk.count, milk.searched, milk.unreadableItems], [2, 9, 0]);
      assert.equal(milk.matches[0].title, "Buy milk");
      assert.deepEqual((await apiRequests()).map((r) => r.path), LISTINGS);
      assert.deepEqual(await writes(), []);
      assert.equal((await sim.control("POST", "/plaintext", { text: "milk" })).found, false);

      assert.deepEqual(hits(await value("search", { query: "dairy" })), [["project", ids.project]]);
      assert.deepEqual(hits(await value("search", { query: "errands buy" })), [["task", ids.milk]]);
      assert.deepEqual(hits(await value("search", { query: "health" })), [["category", ids.category], ["habit", ids.habit]]);
      assert.deepEqual(hits(await value("search", { query: "GLASS" })), [["habit", ids.habit]]);
      assert.deepEqual(hits(await value("search", { query: "dent" })), [["calendar", ids.block]]);
      // No token at all matches every candidate.
      for (const query of ["", "?!"]) {
        const everything = await value("search", { query });
        assert.equal(everything.count, everything.searched);
        assert.equal(everything.count, 9);
      }
    });

    test("lower-cases the text as Unicode does and keeps accents", async () => {
      assert.deepEqual(hits(await value("search", { query: "cr\u00e8me-br\u00fbl" })), [["task", ids.creme]]);
      assert.deepEqual(hits(await value("search", { query: "creme" })), []);
      // A Cyrillic title in capitals, a query in small letters.
      assert.deepEqual(hits(await value("search", { query: "\u043f\u0440\u0438\u0432\u0435\u0442" })),
        [["task", ids.privet]]);
    });

    test("without ICU a search over text outside ASCII fails as a result and the server goes on", async () => {
      // ICU is opened on first use; a file of its name that is no library, found first, stands
      // for a machine without it.
      const icu = readFileSync(KORVELLA_MCP).toString("latin1").match(/libicuuc\.so\.[0-9]+/)[0];
      const folder = mkdtempSync(path.join(tmpdir(), "korvella-no-icu-"));
      writeFileSync(path.join(folder, icu), "");
      const without = await connect(testEnvironment(sim, { LD_LIBRARY_PATH: folder }));
      try {
        const failed = await without.client.callTool({ name: "search", arguments: { query: "milk" } });
        assert.equal(failed.isError, true);
        assert.equal(failed.content[0].text, `search failed: configuration error: could not load ${icu} (${path.join(folder, icu)}: file too short)`);
        // Labels hold ASCII only: matched without ICU, by the same server.
        const labels = await without.client.callTool({ name: "search", arguments: { query: "errands", kind: "label" } });
        assert.equal(labels.isError, false, labels.content[0].text);
        assert.deepEqual(hits(JSON.parse(labels.content[0].text)), [["label", ids.label]]);
      } finally {
        await without.close();
        rmSync(folder, { recursive: true });
      }
    });

    test("a kind reads only that family; a blank one reads all; an unknown one reads nothing", async () => {
      await clearRequests();
      const habits = await value("search", { query: "drink", kind: " HABITS ", week: "2026-03-09" });
      assert.deepEqual(hits(habits), [["habit", ids.habit]]);
      assert.equal(habits.searched, 1);
      const reads = await apiRequests();
      assert.deepEqual(reads.map((r) => r.path), ["/api/habits/"]);
      assert.match(reads[0].query, /weekStart=2026-03-09/);
      assert.doesNotMatch(reads[0].query, /includeArchived/);

      await clearRequests();
      const blocks = await value("search", { query: "dentist", kind: "calendar", start: "2026-03-14", end: "2026-03-20" });
      assert.deepEqual([blocks.count, blocks.searched], [0, 0]);
      const [window] = await apiRequests();
      assert.equal(window.path, "/api/calendar/blocks");
      assert.match(window.query, /start=2026-03-14/);
      assert.match(window.query, /end=2026-03-20/);

      await clearRequests();
      assert.equal((await value("search", { query: "drink", kind: "   " })).searched, 9);
      assert.deepEqual((await apiRequests()).map((r) => r.path), LISTINGS);

      await clearRequests();
      assert.equal(await failure("search", { query: "milk", kind: "Tag" }), UNKNOWN_KIND);
      assert.deepEqual(await apiRequests(), []);
    });

    test("content that did not open is counted whether or not it matched", async () => {
      // A task carrying another task's sealed content: its binding does not hold, nothing opens.
      const stored = await sim.control("GET", `/tasks/${e(ids.milk)}`);
      const [broken] = await addTasks([{ encryptedContent: stored.record.encryptedContent, labelIds: [ids.label] }]);

      const errands = await value("search", { query: "errands" });
      assert.deepEqual(hits(errands).map(([, id]) => id).sort(), [ids.milk, broken.id, ids.label].sort());
      const shown = errands.matches.find((m) => m.id === broken.id);
      assert.equal(shown.title, null);
      assert.ok(shown.__undecryptable.includes("title"), JSON.stringify(shown));
      assert.equal(errands.unreadableItems, 1);

      // Not matched, still reported: the search could not look inside it.
      const drink = await value("search", { query: "drink" });
      assert.deepEqual([drink.count, drink.unreadableItems], [1, 1]);
      // Outside the family searched, it plays no part.
      assert.equal((await value("search", { query: "drink", kind: "habit" })).unreadableItems, 0);
    });

    test("a failing read ends the search with the service's error", async () => {
      await sim.addFault("/api/labels/", { status: 500, body: "down" });
      assert.equal(await failure("search", { query: "milk" }), "search failed: api error 500: down");
    });
  });

  describe("evaluate_task_automations", () => {
    let pipeline;
    beforeEach(async () => {
      // A project whose workflow has two not-ready states (Inbox the default, Triage), one without.
      const made = (await sim.control("POST", "/projects", { email: EMAIL, name: "Pipeline", workflowEnabled: true,
        workflowStates: [{ name: "Inbox", behavior: "NotReady", isDefault: true },
          { name: "Triage", behavior: "NotReady" }, { name: "Done", behavior: "Ready" }] })).record;
      const plain = (await sim.control("POST", "/projects", { email: EMAIL, name: "Plain" })).record;
      const triage = made.workflowStates.find((s) => s.behavior === "NotReady" && !s.isDefault).id;
      const [sorted, other] = await addTasks([
        { projectId: made.id, content: { title: "Sort the mail" } },
        { projectId: plain.id, content: { title: "Water plants" } }]);
      pipeline = { project: made.id, triage, task: sorted.id, other: other.id };
    });
    const feedQueries = async () =>
      (await apiRequests()).filter((r) => r.path === "/api/sync/changes").map((r) => r.query);

    test("without confirm proposes from the opened names and writes nothing", async () => {
      for (const args of [{}, { confirm: false, since: -5 }, { confirm: null, since: null }]) {
        await clearRequests();
        const report = await value("evaluate_task_automations", args);
        assert.deepEqual(await writes(), []);
        assert.deepEqual(await feedQueries(), ["since=0"]);
        assert.deepEqual([report.dryRun, report.appliedCount, report.changesRead, report.fullRefreshRequired],
          [true, 0, 2, false]);
        assert.deepEqual(Object.keys(report), ["appliedCount", "changesRead", "cursor", "dryRun",
          "fullRefreshRequired", "hasMore", "proposals", "rule"]);
        const [first, second] = report.proposals;
        assert.deepEqual([first.taskId, first.action, first.workflowStateId, first.taskTitle, first.projectName,
          first.applied, first.dryRun], [pipeline.task, "setWorkflowState", pipeline.triage, "Sort the mail",
          "Pipeline", false, true]);
        assert.deepEqual([second.taskId, second.action, second.reason], [pipeline.other, "skip",
          "project workflow is disabled or has no NotReady evaluation state"]);
        assert.equal(report.cursor, second.sequence);
      }
    });

    test("with confirm writes each proposed state once, then finds it kept", async () => {
      await clearRequests();
      const report = await value("evaluate_task_automations", { confirm: true });
      assert.deepEqual(await writes(), [`PUT /api/tasks/${pipeline.task}`]);
      assert.deepEqual([report.dryRun, report.appliedCount], [false, 1]);
      assert.deepEqual(report.proposals.map((p) => [p.applied, p.dryRun]), [[true, false], [false, false]]);
      const moved = await value("get_task", { id: pipeline.task });
      assert.deepEqual([moved.workflowStateId, moved.title], [pipeline.triage, "Sort the mail"]);

      await clearRequests();
      const again = await value("evaluate_task_automations", { confirm: true, project: "  pipeline " });
      assert.deepEqual(await writes(), []);
      assert.deepEqual(again.proposals.map((p) => [p.taskId, p.action]), [[pipeline.task, "keepWorkflowState"]]);
      assert.deepEqual([again.dryRun, again.appliedCount], [false, 0]);
      // From the cursor on, the only change is the update just written: read, not evaluated.
      const later = await value("evaluate_task_automations", { since: report.cursor });
      assert.deepEqual([later.changesRead, later.proposals], [1, []]);
    });

    test("a position the journal no longer keeps asks for a resync and reads nothing else", async () => {
      await sim.control("PUT", "/sync/retention", { floor: 2 });
      await clearRequests();
      const report = await value("evaluate_task_automations", { since: 1, confirm: true });
      assert.deepEqual([report.cursor, report.fullRefreshRequired, report.changesRead, report.hasMore, report.proposals],
        [0, true, 0, false, []]);
      assert.deepEqual((await apiRequests()).map((r) => r.path), ["/api/sync/changes"]);
    });

    test("a failing update ends the run with its error", async () => {
      await sim.addFault(`/api/tasks/${pipeline.task}`, { method: "PUT", status: 500, body: "busy" });
      assert.equal(await failure("evaluate_task_automations", { confirm: true }),
        "evaluate_task_automations failed: api error 500: busy");
    });
  });

  describe("export_account", () => {
    let ids;
    let folder;
    beforeEach(async () => {
      ids = await stock();
      folder = mkdtempSync(path.join(tmpdir(), "korvella-export-test-"));
    });
    afterEach(() => rmSync(folder, { recursive: true, force: true }));
    const mode = (file) => lstatSync(file).mode & 0o777;

    test("previews path and mode without the service and without a file", async () => {
      const file = path.join(folder, "export.json");
      await clearRequests();
      for (const plaintext of [undefined, false, true]) {
        const answer = await value("export_account", { file_path: file, plaintext, confirm: false });
        assert.deepEqual(answer, {
          action: "export_account", applied: false, dryRun: true,
          hint: "Re-call this tool with confirm=true to apply the change.",
          preview: { filePath: file, mode: plaintext ? "plaintext" : "ciphertext", note: plaintext
            ? "Writes DECRYPTED content to this path. Protect the file like your password."
            : "Writes ciphertext + plaintext metadata exactly as stored; unreadable without your key." },
        });
      }
      assert.deepEqual(await apiRequests(), []);
      assert.deepEqual(readdirSync(folder), []);
    });

    test("ciphertext: the service's answers as stored, in a new owner-only file", async () => {
      const file = path.join(folder, "export.json");
      await clearRequests();
      const answer = await value("export_account", { file_path: file, confirm: true });
      const text = readFileSync(file, "utf8");
      assert.deepEqual(answer, { bytes: Buffer.byteLength(text), filePath: file, mode: "ciphertext", written: true });
      assert.equal(mode(file), 0o600);
      assert.deepEqual(readdirSync(folder), ["export.json"]);
      assert.deepEqual(await writes(), []);
      assert.ok(!text.endsWith("\n"));
      const document = JSON.parse(text);
      assert.deepEqual(Object.keys(document), ["calendar", "calendars", "categories", "format", "habits", "labels",
        "mode", "projects", "tasks"]);
      assert.deepEqual([document.format, document.mode], ["korvella-export", "ciphertext"]);
      const state = await sim.control("GET", `/state/${e(EMAIL)}`);
      const stored = new Map(state.tasks.map((t) => [t.id, t.encryptedContent]));
      assert.deepEqual(document.tasks.map((t) => t.id).sort(), [...stored.keys()].sort());
      for (const task of document.tasks) assert.equal(task.encryptedContent, stored.get(task.id));
      assert.deepEqual(document.calendar.blocks.map((b) => b.id), [ids.block]);
      assert.ok(!text.includes("Buy milk") && !text.includes("Dentist"));
    });

    test("plaintext: what was created, opened here", async () => {
      const file = path.join(folder, "export.json");
      const answer = await value("export_account", { file_path: file, plaintext: true, confirm: true });
      assert.ok(lstatSync(file).isFile());
      assert.equal(mode(file), 0o600);
      assert.equal(answer.bytes, statSync(file).size);
      assert.equal(answer.mode, "plaintext");
      const document = JSON.parse(readFileSync(file, "utf8"));
      assert.equal(document.mode, "plaintext");
      const titles = new Map(document.tasks.map((t) => [t.id, t.title]));
      assert.deepEqual([titles.get(ids.milk), titles.get(ids.creme), titles.get(ids.privet)],
        ["Buy milk", "CR\u00c8ME BR\u00dbL\u00c9E", "\u041f\u0420\u0418\u0412\u0415\u0422 notes"]);
      assert.equal(document.tasks.find((t) => t.id === ids.milk).details, "two litres");
      assert.deepEqual(document.calendar.map((b) => [b.id, b.title, b.location]), [[ids.block, "Dentist", "Milk street"]]);
      assert.deepEqual(document.labels.map((l) => l.name), ["Errands"]);
      assert.ok(document.projects.some((p) => p.id === ids.project && p.name === "Milk run"));
      assert.deepEqual(document.habits.map((h) => h.name).sort(), ["Drink milk", "Drink water"]);
    });

    test("refusals: a folder that does not exist, and a failed read writes nothing", async () => {
      const missing = path.join(folder, "missing", "out.json");
      await clearRequests();
      assert.equal(await failure("export_account", { file_path: missing, confirm: true }),
        `export_account could not write ${missing}: No such file or directory`);
      // Refused before anything was fetched: the folder is judged first.
      assert.deepEqual(await apiRequests(), []);

      await sim.addFault("/api/labels/", { status: 500, body: "down" });
      const file = path.join(folder, "export.json");
      assert.equal(await failure("export_account", { file_path: file, plaintext: true, confirm: true }),
        "export_account failed: api error 500: down");
      assert.deepEqual(readdirSync(folder), []);
      mkdirSync(path.join(folder, "dir.json"));
      await sim.control("DELETE", "/faults");
      assert.equal(await failure("export_account", { file_path: path.join(folder, "dir.json"), confirm: true }),
        `export_account could not write ${folder}/dir.json: it already exists (the MCP tools never replace a file; ` +
        "name a new one)");
    });

    // Through MCP nothing is replaced or written into, before anything is
    // fetched: a file, a link (an older export, or a way into this server's
    // own output) or a FIFO that no reader ever opens, where a write would wait.
    test("an existing file, link or FIFO at the path is refused at once and left as it is", { timeout: 120000 },
      async () => {
        const older = path.join(folder, "older.json");
        writeFileSync(older, "an older export");
        const target = path.join(folder, "elsewhere.txt");
        writeFileSync(target, "keep me");
        symlinkSync(target, path.join(folder, "link.json"));
        const fifo = path.join(folder, "fifo.json");
        assert.equal(spawnSync("mkfifo", [fifo]).status, 0);
        await clearRequests();
        for (const file of [older, path.join(folder, "link.json"), fifo]) {
          for (const plaintext of [false, true]) {
            assert.equal(await failure("export_account", { file_path: file, plaintext, confirm: true }),
              `export_account could not write ${file}: it already exists (the MCP tools never replace a file; ` +
              "name a new one)");
          }
        }
        assert.equal(await failure("export_account", { file_path: "/dev/stdout", confirm: true }),
          "export_account could not write /dev/stdout: /dev/stdout lies inside /dev, which the MCP file tools " +
          "never touch");
        assert.deepEqual(await apiRequests(), []);
        assert.equal(readFileSync(older, "utf8"), "an older export");
        assert.equal(readFileSync(target, "utf8"), "keep me");
        assert.ok(lstatSync(fifo).isFIFO());
        assert.deepEqual(readdirSync(folder).sort(), ["elsewhere.txt", "fifo.json", "link.json", "older.json"]);
      });
  });
});
