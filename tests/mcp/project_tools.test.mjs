// The project, section, workflow-state and label tools of korvella-mcp as an
// MCP host calls them, against the service simulator: names sealed on this
// device under their own bindings, changes only when confirmed.
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import { EMAIL, PASSWORD, connect, killLeftovers, startSimulator, testEnvironment } from "./harness.mjs";

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name}: ${result.content[0].text}`);
  return JSON.parse(result.content[0].text);
}

async function failure(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name} should fail: ${result.content[0].text}`);
  return result.content[0].text;
}

async function dryRun(client, name, args, action = name) {
  const answer = await call(client, name, args);
  assert.equal(answer.dryRun, true, JSON.stringify(answer));
  assert.equal(answer.action, action);
  return answer.preview;
}

async function accountSealed(binding) {
  const { blobs } = await sim.control("GET", `/blobs?binding=${encodeURIComponent(binding)}`);
  assert.ok(blobs.length > 0, `nothing was sealed under ${binding}`);
  for (const entry of blobs) {
    assert.ok(entry.opened && entry.asExpected && entry.wellFormed, JSON.stringify(entry));
    assert.deepEqual(entry.openedBy, { key: "account", account: EMAIL }, binding);
  }
}

async function lastSeq() {
  const requests = await sim.requests();
  return requests.length ? requests[requests.length - 1].seq : 0;
}

const writesSince = async (since) =>
  (await sim.control("GET", `/requests?since=${since}`)).requests
    .filter((r) => r.method !== "GET").map((r) => `${r.method} ${r.path}`);

describe("project and label tools", () => {
  let server;
  beforeEach(async () => {
    await sim.reset();
    await sim.createAccount();
    server = await connect(testEnvironment(sim));
  });

  test("projects are created sealed, listed opened, and changed or deleted only when confirmed", async () => {
    const { client } = server;
    const garden = await call(client, "create_project", {
      name: "Garden", description: "  Back yard  ", sections: ["Beds", "Pond"], task_key_prefix: " gd ",
    });
    assert.equal(garden.name, "Garden");
    assert.equal(garden.description, "Back yard");
    assert.equal(garden.taskKeyPrefix, "GD");
    await accountSealed(`project:${garden.id}`);
    const listed = await call(client, "list_projects", { ignored: true });
    assert.equal(listed.count, listed.projects.length);
    const row = listed.projects.find((p) => p.id === garden.id);
    assert.deepEqual(row.sections.map((s) => s.name), ["Beds", "Pond"]);
    for (const section of row.sections) await accountSealed(`section:${section.id}`);

    const since = await lastSeq();
    await dryRun(client, "update_project", { id: garden.id, name: "Orchard" });
    await dryRun(client, "delete_project", { id: garden.id, confirm: false });
    await dryRun(client, "reorder_projects", { ordered_project_ids: [garden.id] });
    assert.deepEqual(await writesSince(since), [], "previews write nothing");

    const renamed = await call(client, "update_project", { id: garden.id, name: "Orchard", confirm: true });
    assert.equal(renamed.name, "Orchard");
    assert.equal(renamed.description, "Back yard", "the description is kept");
    assert.match(await failure(client, "reorder_projects", { ordered_project_ids: [garden.id, garden.id] }),
      /^reorder_projects failed: configuration error: /);
    assert.deepEqual(await call(client, "delete_project", { id: garden.id, confirm: true }),
      { deleted: true, id: garden.id });
    for (const text of ["Orchard", "Back yard", "Beds", "Pond"]) {
      assert.equal((await sim.control("POST", "/plaintext", { text })).found, false, `${text} left in plain text`);
    }
    await server.close();
  });

  test("sections: listed, added, renamed, reordered and removed through previews", async () => {
    const { client } = server;
    const made = await sim.control("POST", "/projects", {
      email: EMAIL, name: "Kitchen", sections: [{ name: "Shelves" }, { name: "Oven" }],
    });
    const id = made.record.id;
    const listed = await call(client, "list_project_sections", { project_id: id });
    assert.equal(listed.projectId, id);
    assert.deepEqual(listed.sections.map((s) => s.name), ["Shelves", "Oven"]);
    const [shelves, oven] = listed.sections.map((s) => s.id);

    const adding = await dryRun(client, "add_project_section", { project_id: id, name: "Sink" });
    assert.equal(adding.section.name, "Sink");
    const added = await call(client, "add_project_section", { project_id: id, name: "Sink", confirm: true });
    assert.deepEqual(added.sections.map((s) => s.name), ["Shelves", "Oven", "Sink"]);
    const sink = added.sections[2].id;
    await accountSealed(`section:${sink}`);

    assert.equal(await failure(client, "rename_project_section",
      { project_id: id, section_id: shelves, name: "   ", confirm: true }),
    "rename_project_section failed: configuration error: project section name must be non-empty");
    assert.equal(await failure(client, "rename_project_section", { project_id: id, section_id: "nope", name: "X" }),
      `rename_project_section failed: api error 404: section nope not found in project ${id}`);
    const renamed = await call(client, "rename_project_section",
      { project_id: id, section_id: oven, name: " Stove ", confirm: true });
    assert.deepEqual(renamed.sections.map((s) => s.name), ["Shelves", "Stove", "Sink"]);

    for (const order of [[shelves, oven], [shelves, oven, oven], [shelves, oven, sink, "other"]]) {
      assert.equal(await failure(client, "reorder_project_sections", { project_id: id, ordered_section_ids: order }),
        "reorder_project_sections failed: configuration error: project section reorder must contain every " +
        "current section id exactly once");
    }
    const same = await dryRun(client, "reorder_project_sections",
      { project_id: id, ordered_section_ids: [shelves, oven, sink] });
    assert.deepEqual(same.currentOrder, same.proposedOrder);
    const reordered = await call(client, "reorder_project_sections",
      { project_id: id, ordered_section_ids: [sink, shelves, oven], confirm: true });
    assert.deepEqual(reordered.sections.map((s) => s.name), ["Sink", "Shelves", "Stove"]);

    assert.equal(await failure(client, "delete_project_section",
      { project_id: id, section_id: sink, move_to_section_id: sink }),
    "delete_project_section failed: configuration error: the destination must be another section in the same " +
      "project");
    const removing = await dryRun(client, "delete_project_section", { project_id: id, section_id: sink },
      "remove_project_section");
    assert.equal(removing.taskCount, 0);
    assert.equal(removing.moveToSectionId, null);
    const removed = await call(client, "delete_project_section", { project_id: id, section_id: sink, confirm: true });
    assert.deepEqual(removed.sections.map((s) => s.name), ["Shelves", "Stove"]);
    await server.close();
  });

  test("workflow states are replaced as a whole set, labels sealed under their state's binding", async () => {
    const { client } = server;
    const id = (await sim.control("POST", "/projects", { email: EMAIL, name: "Pipeline" })).record.id;
    const states = [
      { label: " To do ", behavior: "NotReady", is_default: true },
      [null, "Doing", "Active", "blue"],
    ];
    const preview = await dryRun(client, "replace_project_workflow_states", { project_id: id, enabled: true, states });
    assert.equal(preview.projectId, id);
    assert.deepEqual(preview.proposed.states.map((s) => [s.label, s.behavior, s.color, s.sortOrder, s.isDefault]),
      [["To do", "NotReady", null, 0, true], ["Doing", "Active", "blue", 1, false]]);
    assert.equal(await failure(client, "replace_project_workflow_states",
      { project_id: id, enabled: true, states: [{ label: "  ", behavior: "Ready" }], confirm: true }),
    "replace_project_workflow_states failed: configuration error: workflow state labels must be non-empty");

    const applied = await call(client, "replace_project_workflow_states",
      { project_id: id, enabled: true, states, confirm: true });
    assert.equal(applied.enabled, true);
    assert.deepEqual(applied.states.map((s) => s.label), ["To do", "Doing"]);
    for (const state of applied.states) await accountSealed(`workflowstate:${state.id}`);
    const listed = await call(client, "list_project_workflow_states", { project_id: id });
    assert.deepEqual(listed, applied);
    assert.match(await failure(client, "list_project_workflow_states", { project_id: "missing" }),
      /^list_project_workflow_states failed: .*project missing not found/);
    await server.close();
  });

  test("labels: personal ones sealed and renamed with their colour kept; merge and scope refusals", async () => {
    const { client } = server;
    const [red] = await sim.control("POST", "/labels", { email: EMAIL, labels: [{ name: "Urgent", color: "red" }] })
      .then((r) => r.labels);
    const created = await call(client, "create_label", { name: "Someday" });
    assert.equal(created.name, "Someday");
    await accountSealed(`label:${created.id}`);
    const listed = await call(client, "list_labels", {});
    assert.equal(listed.count, 2);
    assert.deepEqual(listed.labels.map((l) => l.name).sort(), ["Someday", "Urgent"]);

    const since = await lastSeq();
    await dryRun(client, "update_label", { id: red.id, name: "Now" });
    await dryRun(client, "delete_label", { id: created.id });
    assert.deepEqual(await dryRun(client, "merge_label", { source_id: created.id, target_id: red.id }),
      { sourceId: created.id, targetId: red.id });
    assert.deepEqual(await writesSince(since), []);

    const renamed = await call(client, "update_label", { id: red.id, name: "Now", confirm: true });
    assert.equal(renamed.name, "Now");
    assert.equal(renamed.color, "red", "the colour survives a rename");

    assert.equal(await failure(client, "merge_label", { source_id: red.id, target_id: red.id }),
      "merge_label failed: refused: a label cannot be merged into itself (source and target are the same id)");
    assert.equal(await failure(client, "merge_label", { source_id: "a", target_id: "b", org_id: "" }),
      "merge_label failed: organization label merge is not supported by the server contract");
    assert.equal(await failure(client, "list_labels", { project_id: "p" }),
      "list_labels failed: project_id requires org_id");
    assert.deepEqual(await writesSince(since), [`PUT /api/labels/${red.id}`]);

    const merged = await call(client, "merge_label", { source_id: created.id, target_id: red.id, confirm: true });
    assert.equal(merged.id, red.id);
    assert.deepEqual(await call(client, "delete_label", { id: red.id, confirm: true }), { deleted: true, id: red.id });
    assert.equal((await call(client, "list_labels", {})).count, 0);
    await server.close();
  });

  test("organization labels: every row lists what did not open; the rename preview asks nothing", async () => {
    // An admin opens the organization key with a sharing identity of its own.
    await server.close();
    await sim.reset();
    await sim.control("POST", "/accounts", { email: EMAIL, password: PASSWORD, sharingIdentity: true });
    server = await connect(testEnvironment(sim));
    const { client } = server;
    const org = (await sim.control("POST", "/orgs", { email: EMAIL, name: "Acme" })).record.id;
    const project = (await sim.control("POST", `/orgs/${org}/projects`, { email: EMAIL, name: "Roadmap" })).record.id;
    const [risk, lost] = (await sim.control("POST", `/orgs/${org}/labels`, {
      labels: [{ name: "Risk", projects: [project] }, { name: "Lost", contentState: "garbled" }],
    })).labels;
    const rows = async (args) =>
      (await call(client, "list_labels", args)).labels.map((l) => [l.id, l.name, l.__undecryptable]);
    assert.deepEqual(await rows({ org_id: org }), [[risk.id, "Risk", []], [lost.id, null, ["name"]]]);
    assert.deepEqual(await rows({ org_id: org, project_id: project }), [[risk.id, "Risk", []]]);
    const made = await call(client, "create_label", { name: "Blocked", org_id: org });
    assert.deepEqual([made.name, made.__undecryptable], ["Blocked", []]);

    const since = await lastSeq();
    assert.deepEqual(await dryRun(client, "update_label", { id: risk.id, name: "Hazard", org_id: org },
      "update_organization_label"), { id: risk.id, orgId: org, proposed: { name: "Hazard" } });
    assert.equal(await lastSeq(), since, "the preview sent no request");
    await server.close();
  });
});
