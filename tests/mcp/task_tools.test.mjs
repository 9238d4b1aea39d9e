// The task, comment, relation and attachment tools of korvella-mcp as an MCP
// host calls them, against the service simulator, which tells under which key
// and binding every sealed document it received opened.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { lstatSync, mkdirSync, readFileSync, realpathSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import { EMAIL, connect, killLeftovers, putCredential, startSimulator, tempFolder, testEnvironment } from "./harness.mjs";

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

const DRY_RUN_HINT = "Re-call this tool with confirm=true to apply the change.";

// The answer of a call that succeeded, parsed.
async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name}: ${result.content[0].text}`);
  return JSON.parse(result.content[0].text);
}

// The text of a call answered as a failure.
async function failure(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name} should fail: ${result.content[0].text}`);
  return result.content[0].text;
}

async function dryRun(client, name, args, action = name) {
  const answer = await call(client, name, args);
  assert.deepEqual(Object.keys(answer), ["action", "applied", "dryRun", "hint", "preview"]);
  assert.equal(answer.action, action);
  assert.equal(answer.applied, false);
  assert.equal(answer.hint, DRY_RUN_HINT);
  return answer.preview;
}

// Every blob of the binding opened under the account's own key, as the service expects.
async function accountSealed(binding) {
  const { blobs } = await sim.control("GET", `/blobs?binding=${encodeURIComponent(binding)}`);
  assert.ok(blobs.length > 0, `nothing was sealed under ${binding}`);
  for (const entry of blobs) {
    assert.ok(entry.opened && entry.asExpected && entry.wellFormed, JSON.stringify(entry));
    assert.deepEqual(entry.openedBy, { key: "account", account: EMAIL }, binding);
    assert.equal(entry.scheme, 2, binding);
  }
}

async function neverSent(...texts) {
  for (const text of texts) {
    const { found, requests } = await sim.control("POST", "/plaintext", { text });
    assert.ok(!found, `${text} left the machine: ${JSON.stringify(requests)}`);
  }
}

// The sequence number of the last request the simulator logged.
async function lastSeq() {
  const requests = await sim.requests();
  return requests.length ? requests[requests.length - 1].seq : 0;
}

const writes = async (since = 0) =>
  (await sim.control("GET", `/requests?since=${since}`)).requests
    .filter((r) => r.method !== "GET").map((r) => `${r.method} ${r.path}`);

describe("task tools", () => {
  let server;
  let env;
  let home;
  let work;
  beforeEach(async () => {
    await sim.reset();
    await sim.createAccount();
    home = (await sim.control("POST", "/projects", { email: EMAIL, name: "Home" })).record.id;
    work = tempFolder("korvella-mcp-tasks-");
    env = testEnvironment(sim);
    server = await connect(env);
  });

  test("a task's journey: created at once, changed, closed and deleted only when confirmed", async () => {
    const { client } = server;
    const milk = await call(client, "create_task", {
      title: "Buy milk", details: "Two litres", project_id: home, priority: "High", due_at: "2026-06-05T14:00:00Z",
    });
    assert.equal(milk.title, "Buy milk");
    assert.equal(milk.details, "Two litres");
    assert.equal(milk.priority, "High");
    const bread = await call(client, "create_task", { title: "Bake bread", project_id: home });
    assert.equal(bread.priority, "Medium");
    await accountSealed(`task:${milk.id}`);
    await accountSealed(`task:${bread.id}`);

    const listed = await call(client, "list_tasks", {});
    assert.equal(listed.count, 2);
    assert.deepEqual(listed.tasks.map((t) => t.title).sort(), ["Bake bread", "Buy milk"]);
    assert.equal((await call(client, "get_task", { id: milk.id })).details, "Two litres");

    // Without confirm nothing is written; with it the change is sealed again.
    const before = await lastSeq();
    const preview = await dryRun(client, "update_task", { id: milk.id, title: "Buy oat milk" });
    assert.equal(preview.id, milk.id);
    await dryRun(client, "update_task", { id: milk.id, title: "Buy oat milk", confirm: false });
    await dryRun(client, "update_task", { id: milk.id, title: "Buy oat milk", confirm: null });
    assert.deepEqual(await writes(before), [], "a preview writes nothing");
    const renamed = await call(client, "update_task", { id: milk.id, title: "Buy oat milk", confirm: true });
    assert.equal(renamed.title, "Buy oat milk");
    assert.equal(renamed.details, "Two litres", "what the update leaves out is kept");
    await accountSealed(`task:${milk.id}`);

    const completing = await dryRun(client, "complete_task", { id: milk.id });
    assert.deepEqual(completing, { currentlyCompleted: false, id: milk.id, title: "Buy oat milk" });
    assert.equal((await call(client, "complete_task", { id: milk.id, confirm: true })).isCompleted, true);
    assert.deepEqual((await call(client, "list_tasks", {})).tasks.map((t) => t.id), [bread.id]);
    assert.equal((await call(client, "list_tasks", { include_completed: true })).count, 2);
    assert.equal((await call(client, "reopen_task", { id: milk.id, confirm: true })).isCompleted, false);

    const deleting = await dryRun(client, "delete_task", { id: bread.id });
    assert.deepEqual(deleting, { id: bread.id, recurrenceScope: "ThisOccurrence", recurring: false, title: "Bake bread" });
    assert.deepEqual(await call(client, "delete_task", { id: bread.id, confirm: true }),
      { deleted: true, id: bread.id, recurrenceScope: "ThisOccurrence" });
    assert.deepEqual((await call(client, "list_tasks", {})).tasks.map((t) => t.id), [milk.id]);
    await neverSent("Buy milk", "Two litres", "Bake bread", "Buy oat milk");
    await server.close();
  });

  test("comments, relations and attachments are sealed under their own bindings and read back", async () => {
    const { client } = server;
    const roof = await call(client, "create_task", { title: "Fix the roof", project_id: home });
    const ladder = await call(client, "create_task", { title: "Borrow a ladder", project_id: home });

    const comment = await call(client, "create_task_comment", { task_id: roof.id, body: "Tiles are cracked" });
    assert.equal(comment.body, "Tiles are cracked");
    await accountSealed(`comment:${comment.id}`);
    const comments = await call(client, "list_task_comments", { task_id: roof.id });
    assert.equal(comments.count, 1);
    assert.equal(comments.taskId, roof.id);
    assert.equal(comments.comments[0].body, "Tiles are cracked");
    const edit = await dryRun(client, "update_task_comment", { task_id: roof.id, comment_id: comment.id, body: "Slates" });
    assert.equal(edit.body, "Slates");
    assert.deepEqual(await dryRun(client, "delete_task_comment", { task_id: roof.id, comment_id: comment.id }),
      { commentId: comment.id, taskId: roof.id });

    const relation = await call(client, "create_task_relation", {
      source_task_id: roof.id, target_task_id: ladder.id, kind: "Custom", custom_label: "needs first",
    });
    assert.equal(relation.customLabel, "needs first");
    await accountSealed(`taskrelation:${relation.id}`);
    const relations = await call(client, "list_task_relations", { id: roof.id });
    assert.deepEqual(Object.keys(relations), ["activeBlockers", "incoming", "outgoing"]);
    assert.equal(relations.outgoing[0].customLabel, "needs first");
    assert.deepEqual(await dryRun(client, "delete_task_relation", { task_id: roof.id, relation_id: relation.id }),
      { relationId: relation.id, taskId: roof.id });

    const file = path.join(work, "Roof Plan.PDF");
    writeFileSync(file, "%PDF plan of the roof");
    const attached = await call(client, "add_task_attachment_file", { task_id: roof.id, file_path: file });
    assert.equal(attached.fileName, "Roof Plan.PDF");
    assert.equal(attached.contentType, "application/pdf");
    await accountSealed(`attachment:${attached.id}`);
    await accountSealed(`attachmentbytes:${attached.id}`);

    const into = path.join(work, "downloads");
    mkdirSync(into);
    const got = await call(client, "download_task_attachment_file",
      { task_id: roof.id, attachment_id: attached.id, out_path: into });
    assert.equal(got.outPath, path.join(into, "Roof Plan.PDF"));
    assert.equal(got.bytesWritten, 21);
    assert.equal(readFileSync(got.outPath, "utf8"), "%PDF plan of the roof");
    assert.equal(statSync(got.outPath).mode & 0o777, 0o600);

    assert.deepEqual(await dryRun(client, "delete_task_attachment", { task_id: roof.id, attachment_id: attached.id }),
      { attachmentId: attached.id, taskId: roof.id });
    assert.deepEqual(await call(client, "delete_task_attachment",
      { task_id: roof.id, attachment_id: attached.id, confirm: true }),
    { attachmentId: attached.id, deleted: true, taskId: roof.id });
    await neverSent("Tiles are cracked", "needs first", "Roof Plan.PDF", "plan of the roof");
    await server.close();
  });

  // A model steered by what it read must not make the host's paths a way out:
  // nothing is read from this program's configuration folder or the system's
  // live state, whatever link leads there, and nothing is replaced or written
  // into, a FIFO no reader ever opens included (the call must not wait on it).
  test("the file tools read and write only where a host may", { timeout: 120000 }, async () => {
    const { client } = server;
    const task = await call(client, "create_task", { title: "Fix the roof", project_id: home });
    putCredential(env, "korvella-cli-token", EMAIL, "a cached token");
    const config = realpathSync(env.KORVELLA_CONFIG_DIR);
    const [entry] = spawnSync("ls", [path.join(config, "credentials")], { encoding: "utf8" }).stdout.split("\n");
    symlinkSync(path.join(env.KORVELLA_CONFIG_DIR, "credentials", entry), path.join(work, "notes.txt"));
    symlinkSync("/proc/self/environ", path.join(work, "env.txt"));
    const inConfig = `${path.join(config, "credentials", entry)} lies inside the configuration folder ${config}`;
    const unreadable = [
      [path.join(work, "notes.txt"), inConfig],
      [path.join(env.KORVELLA_CONFIG_DIR, "credentials", entry), inConfig],
      ["/proc/self/environ", `/proc/${server.pid}/environ lies inside /proc`],
      [path.join(work, "env.txt"), `/proc/${server.pid}/environ lies inside /proc`],
    ];
    const before = await lastSeq();
    for (const [file, where] of unreadable) {
      assert.equal(await failure(client, "add_task_attachment_file", { task_id: task.id, file_path: file }),
        `add_task_attachment_file failed: could not read file: ${where}, which the MCP file tools never touch`, file);
    }
    assert.equal(await failure(client, "add_task_attachment_file", { task_id: task.id, file_path: "/dev/zero" }),
      "add_task_attachment_file failed: could not read file: /dev/zero: not a regular file");
    assert.deepEqual(await writes(before), []);

    const plan = path.join(work, "plan.txt");
    writeFileSync(plan, "the plan");
    const attached = await call(client, "add_task_attachment_file", { task_id: task.id, file_path: plan });
    const fifo = path.join(work, "fifo");
    assert.equal(spawnSync("mkfifo", [fifo]).status, 0);
    const elsewhere = path.join(work, "elsewhere.txt");
    writeFileSync(elsewhere, "keep me");
    symlinkSync(elsewhere, path.join(work, "link.txt"));
    const requestsBefore = await lastSeq();
    for (const taken of [plan, fifo, path.join(work, "link.txt")]) {
      assert.equal(await failure(client, "download_task_attachment_file",
        { task_id: task.id, attachment_id: attached.id, out_path: taken }),
      `download_task_attachment_file failed: could not write file: ${taken} already exists ` +
        "(the MCP tools never replace a file; name a new one)");
    }
    assert.equal(await failure(client, "download_task_attachment_file",
      { task_id: task.id, attachment_id: attached.id, out_path: "/dev/null" }),
    "download_task_attachment_file failed: could not write file: /dev/null lies inside /dev, which the MCP file " +
      "tools never touch");
    assert.equal((await sim.requests()).filter((r) => r.seq > requestsBefore).length, 0);
    assert.equal(readFileSync(plan, "utf8"), "the plan");
    assert.equal(readFileSync(elsewhere, "utf8"), "keep me");
    assert.ok(lstatSync(fifo).isFIFO());
    // Into a directory the sealed name must be new there too, and the refusal says so as above.
    const got = await call(client, "download_task_attachment_file",
      { task_id: task.id, attachment_id: attached.id, out_path: path.join(work, "copy.txt") });
    assert.equal(readFileSync(got.outPath, "utf8"), "the plan");
    assert.equal(await failure(client, "download_task_attachment_file",
      { task_id: task.id, attachment_id: attached.id, out_path: work }),
    `download_task_attachment_file failed: could not write file: ${path.join(work, "plan.txt")} already exists ` +
      "(the MCP tools never replace a file; name a new one)");
    assert.equal(readFileSync(plan, "utf8"), "the plan");
    await server.close();
  });

  test("refusals carry the tools' own texts and send nothing", async () => {
    const { client } = server;
    const before = await lastSeq();
    assert.equal(await failure(client, "create_task", { title: "Lost", project_id: " \t" }),
      "create_task failed: configuration error: a project is required: pass --project <id> (CLI) / project_id " +
      "(MCP) so the task is filed on the intended board, never silently in Inbox. List boards with " +
      "`korvella project list`.");
    assert.equal(await failure(client, "update_task",
      { id: "t1", assignee_user_id: "u1", clear_assignee: true, confirm: true }),
    "update_task failed: configuration error: pass at most one of assignee_user_id, assignee_agent_id, or " +
      "clear_assignee");
    assert.equal(await failure(client, "update_task", { id: "t1", parent_task_id: "p1", clear_parent: true }),
      "update_task failed: configuration error: pass at most one of parent_task_id or clear_parent");
    assert.equal(await failure(client, "add_task_attachment_file", { task_id: "t1", file_path: `${work}/..` }),
      "add_task_attachment_file failed: configuration error: attachment file path must include a file name");
    assert.deepEqual(await writes(before), []);

    const task = await call(client, "create_task", { title: "Odd one", project_id: home });
    assert.equal(await failure(client, "create_task_relation",
      { source_task_id: task.id, target_task_id: task.id, kind: "Custom" }),
    "create_task_relation failed: configuration error: custom task relations require a custom label");
    assert.equal(await failure(client, "create_task_relation",
      { source_task_id: task.id, target_task_id: task.id, kind: "Blocks", custom_label: "" }),
    "create_task_relation failed: configuration error: custom labels are only valid when kind is Custom");
    // Any case of "custom" carries a sealed label and goes out as written; the service judges the kind.
    assert.match(await failure(client, "create_task_relation",
      { source_task_id: task.id, target_task_id: task.id, kind: "cUSTOM", custom_label: "odd" }),
    /^create_task_relation failed: api error 400: /);
    const [sent] = (await sim.requests(`/api/tasks/${task.id}/relations`)).filter((r) => r.method === "POST");
    const body = JSON.parse(sent.body);
    assert.equal(body.kind, "cUSTOM");
    assert.ok(body.encryptedContent);
    assert.equal(await failure(client, "create_task", { title: "x", project_id: `${home} ` }),
      `create_task failed: refused: project ${home}  is not accessible`);

    // A directory, a FIFO: only a regular file is read.
    assert.match(await failure(client, "add_task_attachment_file", { task_id: task.id, file_path: work }),
      /^add_task_attachment_file failed: could not read file: /);
    assert.match(await failure(client, "get_task", { id: "no-such-task" }), /^get_task failed: api error 404/);
    await sim.addFault("/api/tasks/", { status: 500, body: "the task store is down" });
    assert.equal(await failure(client, "list_tasks", {}), "list_tasks failed: api error 500: the task store is down");
    await server.close();
  });

  test("list_tasks keeps canceled open tasks, filters titles in any case and drops what does not open", async () => {
    const open = (title, extra = {}) => ({ projectId: home, content: { title }, ...extra });
    const [groceries, , canceled] = await sim.control("POST", "/tasks", {
      email: EMAIL,
      tasks: [
        open("Grüne Äpfel kaufen"),
        open("Finished", { isCompleted: true, completedAt: "2026-01-02T00:00:00Z" }),
        open("Called off", { canceledAt: "2026-01-02T00:00:00Z" }),
        { projectId: home },
      ],
    }).then((r) => r.tasks);
    const { client } = server;
    const all = await call(client, "list_tasks", {});
    assert.equal(all.count, 3, "the completed task is left out, the canceled one is not");
    assert.ok(all.tasks.some((t) => t.id === canceled.id));
    const umlaut = await call(client, "list_tasks", { title_contains: "ÄPFEL" });
    assert.deepEqual(umlaut.tasks.map((t) => t.id), [groceries.id]);
    const any = await call(client, "list_tasks", { title_contains: "" });
    assert.equal(any.count, 2, "a title that did not open never matches a filter");
    assert.equal((await call(client, "list_tasks", { title_contains: " äpfel" })).count, 1,
      "the filter is not trimmed");
    assert.equal((await call(client, "list_tasks", { title_contains: "  äpfel" })).count, 0);
    await server.close();
  });

  test("attachment names from sealed content never choose where a file lands", async () => {
    const names = ["../../escape.txt", "..", ".", "", "bell\u0007.txt", "nul\u0000.txt", "...", "x/....",
      "dir\\..\\win.txt"];
    const [task] = (await sim.control("POST", "/tasks", {
      email: EMAIL,
      tasks: [{ projectId: home, content: { title: "Hostile" },
        attachments: names.map((fileName, i) => ({ fileName, data: `payload ${i}` })) }],
    })).tasks;
    const ids = (await sim.control("GET", `/tasks/${task.id}`)).attachments.map((a) => a.id);
    assert.equal(ids.length, names.length);
    const { client } = server;
    const download = (i, outPath) => client.callTool({ name: "download_task_attachment_file",
      arguments: { task_id: task.id, attachment_id: ids[i], out_path: outPath } });

    const into = path.join(work, "in");
    mkdirSync(into);
    const first = JSON.parse((await download(0, into)).content[0].text);
    assert.equal(first.outPath, path.join(into, "escape.txt"), "the last component only");
    assert.equal(first.fileName, "../../escape.txt");
    for (let i = 1; i < names.length - 1; i++) {
      const dir = path.join(work, `d${i}`);
      mkdirSync(dir);
      const answer = await download(i, dir);
      assert.equal(answer.isError, false, answer.content[0].text);
      assert.equal(JSON.parse(answer.content[0].text).outPath, path.join(dir, "attachment.bin"), JSON.stringify(names[i]));
      assert.equal(readFileSync(path.join(dir, "attachment.bin"), "utf8"), `payload ${i}`);
    }
    const win = JSON.parse((await download(names.length - 1, path.join(work, "d1"))).content[0].text);
    assert.equal(win.outPath, path.join(work, "d1", "win.txt"));

    // A name from content never replaces a file and never follows a link.
    const again = await download(0, into);
    assert.match(again.content[0].text, /^download_task_attachment_file failed: could not write file: /);
    assert.equal(readFileSync(path.join(into, "escape.txt"), "utf8"), "payload 0");
    const trap = path.join(work, "trap");
    mkdirSync(trap);
    const outside = path.join(work, "outside.txt");
    writeFileSync(outside, "untouched");
    symlinkSync(outside, path.join(trap, "attachment.bin"));
    assert.equal((await download(1, trap)).isError, true);
    assert.equal(readFileSync(outside, "utf8"), "untouched");
    assert.ok(lstatSync(path.join(trap, "attachment.bin")).isSymbolicLink());

    // A path the host named is made new, owner-only; one that exists is never replaced.
    const named = path.join(work, "chosen.bin");
    assert.equal((await download(2, named)).isError, false);
    assert.equal(readFileSync(named, "utf8"), "payload 2");
    assert.equal(statSync(named).mode & 0o777, 0o600);
    assert.equal((await download(3, named)).isError, true);
    assert.equal(readFileSync(named, "utf8"), "payload 2");
    await server.close();
  });

  // The service applies the write and its answer never reaches the server whole. A host that
  // read "failed" would call again and make a second task, so the answer says what may have
  // happened; one that refuses the write still failed.
  test("a write whose answer is cut or lost may have been applied; a refused one failed", async () => {
    const { client } = server;
    const WRITES = [
      ["create_task", () => ({ title: "Buy milk", project_id: home }), "POST", () => "/api/tasks/"],
      ["update_task", (t) => ({ id: t, title: "Buy oat milk", confirm: true }), "PUT", (t) => `/api/tasks/${t}`],
      ["complete_task", (t) => ({ id: t, confirm: true }), "POST", (t) => `/api/tasks/${t}/complete`],
      ["create_task_comment", (t) => ({ task_id: t, body: "Oat, please" }), "POST", (t) => `/api/tasks/${t}/comments`],
      ["create_project", () => ({ name: "Garden" }), "POST", () => "/api/projects/"],
      ["create_label", () => ({ name: "errand" }), "POST", () => "/api/labels/"],
    ];
    const FAULTS = {
      cut: { cut: 0 },
      lost: { lostAnswer: true, times: 2 }, // create_task sends its task once more
      refused: { status: 500, json: { error: "store down" } },
    };
    const state = () => sim.control("GET", `/state/${EMAIL}`);
    for (const [tool, args, method, route] of WRITES) {
      for (const [fault, given] of Object.entries(FAULTS)) {
        const [task] = (await sim.control("POST", "/tasks", {
          email: EMAIL, tasks: [{ projectId: home, content: { title: "Buy milk" } }],
        })).tasks;
        const before = await state();
        const since = await lastSeq();
        await sim.addFault(route(task.id), { method, ...given });
        const text = await failure(client, tool, args(task.id));
        await sim.control("DELETE", "/faults");
        const answered = (await sim.control("GET", `/requests?since=${since}`)).requests
          .filter((r) => r.method === method && r.path === route(task.id)).map((r) => r.status);
        if (fault === "refused") {
          assert.equal(text, `${tool} failed: api error 500: {"error":"store down"}`);
          assert.deepEqual(answered, [500], tool);
          continue;
        }
        assert.ok(text.startsWith(`${tool} may have been applied: its request went out, but no whole answer came ` +
          "back ("), text);
        assert.ok(text.endsWith("); list what it writes before calling it again, or it may be applied twice"), text);
        assert.ok(answered[0] < 300, `${tool} ${fault}: the service applied it (${answered})`);
        const after = await state();
        if (tool === "create_task") assert.equal(after.tasks.length, before.tasks.length + 1, "one task, not two");
        if (tool === "create_project") assert.equal(after.projects.length, before.projects.length + 1);
        if (tool === "create_label") assert.equal(after.labels.length, before.labels.length + 1);
      }
    }
    await server.close();
  });
});
