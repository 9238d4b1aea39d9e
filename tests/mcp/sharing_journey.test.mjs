// Sharing through korvella-mcp between two accounts and an agent: the owner
// shares a task and a project, the member accepts and reads them through a
// server of her own, the agent, running korvella-mcp as itself, reads what was
// shared with it and nothing else; role changes, revocations that advance the
// key, a calendar's free/busy share, and the refusals with their texts. No
// preview sends anything.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import Ajv2020 from "ajv/dist/2020.js";

import {
  EMAIL, KORVELLA, PASSWORD, connect, installAgent, killLeftovers, runToEnd, startSimulator, testEnvironment,
} from "./harness.mjs";

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

const MARK = "mark@korvella.example";
const NINA = "nina@korvella.example";
const EVE = "eve@korvella.example";
const DRY_RUN_HINT = "Re-call this tool with confirm=true to apply the change.";
const REVOKE_NOTE = "Revokes the grant; for a single-key task/project share also rotates the key. For a task, the "
  + "ex-member cannot read content written after their departure; for a project, new tasks use the new key, which "
  + "the ex-member never receives, while tasks that existed keep their own keys, which the ex-member may hold, so "
  + "what is written on them later is kept from the ex-member only by the service's access checks.";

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

async function dryRun(client, name, args, action) {
  const answer = await call(client, name, args);
  assert.deepEqual(answer, { action, applied: false, dryRun: true, hint: DRY_RUN_HINT, preview: answer.preview });
  return answer.preview;
}

// Requests after `since`, other than logins.
async function sentSince(since) {
  return (await sim.control("GET", `/requests?since=${since}`)).requests
    .filter((r) => !r.path.startsWith("/api/auth/")).map((r) => `${r.method} ${r.path}`);
}
const writesSince = async (since) => (await sentSince(since)).filter((r) => !r.startsWith("GET "));

async function lastSeq() {
  const requests = await sim.requests();
  return requests.length ? requests[requests.length - 1].seq : 0;
}

// How korvella shows a public key: the first 16 bytes of its BLAKE2b-256 digest in hex pairs.
function fingerprint(base64Key) {
  const script = "import base64,hashlib,sys; d=hashlib.blake2b(base64.b64decode(sys.argv[1]),digest_size=32).digest()[:16];"
    + "print(':'.join('%02x' % b for b in d))";
  return spawnSync("/usr/bin/python3", ["-c", script, base64Key], { encoding: "utf8" }).stdout.trim();
}

async function publishedKey(email) {
  const account = await sim.control("GET", `/accounts/${encodeURIComponent(email)}`);
  return account.publicKey.x25519PublicKey;
}

const titleOf = async (client, id) => (await call(client, "get_task", { id })).title;

// The task's sealed content in the last request that carried it, and the key that opened it.
async function lastSealing(taskId) {
  const { blobs } = await sim.control("GET", `/blobs?binding=${encodeURIComponent(`task:${taskId}`)}`);
  assert.ok(blobs.length > 0, `nothing sealed for task ${taskId}`);
  return blobs[blobs.length - 1];
}

describe("sharing journey", () => {
  let owner;
  let agent;
  let inbox;
  let launch;
  let plan;
  let venue;
  let budget;
  let diary;
  let ownerEnv;
  let markInbox;
  beforeEach(async () => {
    await sim.reset();
    inbox = (await sim.control("POST", "/accounts", { email: EMAIL, password: PASSWORD, sharingIdentity: true }))
      .inboxProjectId;
    markInbox = (await sim.control("POST", "/accounts", { email: MARK, password: PASSWORD, sharingIdentity: true }))
      .inboxProjectId;
    // An agent that holds no copy of the account key: it sees only what is shared with it.
    agent = await sim.control("POST", "/agents", { email: EMAIL, name: "helper", sealDek: false });
    launch = (await sim.control("POST", "/projects", { email: EMAIL, name: "Launch" })).record.id;
    [plan, diary] = (await sim.control("POST", "/tasks", {
      email: EMAIL, tasks: [{ projectId: inbox, content: { title: "Plan the launch" } },
        { projectId: inbox, content: { title: "Private diary" } }],
    })).tasks.map((t) => t.id);
    [venue] = (await sim.control("POST", "/tasks", {
      email: EMAIL, tasks: [{ projectId: inbox, parentTaskId: plan, content: { title: "Venue booking" } }],
    })).tasks.map((t) => t.id);
    [budget] = (await sim.control("POST", "/tasks", {
      email: EMAIL, tasks: [{ projectId: launch, content: { title: "Budget review" } }],
    })).tasks.map((t) => t.id);
    // This device made the agent and keeps its key bundle.
    ownerEnv = testEnvironment(sim);
    installAgent(ownerEnv, agent);
    owner = (await connect(ownerEnv)).client;
  });

  function memberServer() {
    return connect(testEnvironment(sim, { KORVELLA_EMAIL: MARK }));
  }
  function agentServer() {
    const env = testEnvironment(sim, { KORVELLA_PASSWORD: undefined, KORVELLA_AGENT_PROFILE: agent.agent.id });
    installAgent(env, agent);
    return connect(env);
  }

  test("a task and a project are shared, accepted, read by whom they were shared with, re-roled and revoked", async () => {
    // Previews first: built from the arguments alone, nothing is sent.
    const quiet = await lastSeq();
    assert.deepEqual(await dryRun(owner, "share_task", { task_id: plan, member_email: ` ${MARK} `, role: " Editor " },
      "share_task"), {
      memberEmail: ` ${MARK} `, role: "editor", taskId: plan,
      note: "Seals the task's key to this grantee and, on the FIRST share, re-keys the task content under it; then "
        + "issues the owner-signed grant.",
    });
    assert.deepEqual(await dryRun(owner, "share_project",
      { project_id: "no-such-project", member_agent_id: "no-such-agent", role: "viewer", confirm: null }, "share_project"), {
      memberAgentId: "no-such-agent", projectId: "no-such-project", role: "viewer",
      note: "Mints/reuses the project key, re-seals the project + section names under it, wraps each task's key "
        + "under it, and issues the owner-signed grant. Projects containing recurring tasks are refused.",
    });
    assert.deepEqual(await dryRun(owner, "change_share_role", { grant_id: "g-none", role: "COMMENTER ", confirm: false },
      "change_grant_role"), { grantId: "g-none", role: "commenter",
      note: "Re-signs + re-seals the member's role in place (no re-key)." });
    assert.deepEqual(await dryRun(owner, "accept_share_grant", { grant_id: "g-none" }, "accept_grant"), {
      grantId: "g-none", note: "Accepts the incoming share; the resource becomes readable on this device.",
    });
    assert.deepEqual(await sentSince(quiet), [], "a preview sends nothing at all");
    // But the revocation's: it reads who would receive the next key, so a
    // grant the service does not list is the revocation's own refusal.
    assert.equal(await failure(owner, "revoke_share_grant", { grant_id: "g-none" }),
      "revoke_share_grant failed: refused: no grant g-none you can see");
    assert.deepEqual(await writesSince(quiet), []);

    // The applied shares say to which key everything was sealed.
    const markKey = fingerprint(await publishedKey(MARK));
    const agentKey = fingerprint(agent.agent.x25519PublicKey);
    const toMark = await call(owner, "share_task", { task_id: plan, member_email: ` ${MARK} `, role: " Editor ", confirm: true });
    assert.deepEqual(
      [toMark.shared, toMark.resourceId, toMark.role, toMark.canWrite, toMark.canComment, toMark.keyEpoch, toMark.memberEmail],
      [true, plan, "editor", true, true, 0, MARK]);
    assert.equal(toMark.recipientKeyFingerprint, markKey);
    const toAgent = await call(owner, "share_task", { task_id: plan, member_agent_id: agent.agent.id, role: "viewer", confirm: true });
    assert.deepEqual([toAgent.memberAgentId, toAgent.canWrite, toAgent.canComment, toAgent.keyEpoch],
      [agent.agent.id, false, false, 0]);
    assert.ok(!("memberEmail" in toAgent) && !("memberUserId" in toAgent) && !("taskWraps" in toAgent));
    assert.equal(toAgent.recipientKeyFingerprint, agentKey);
    const project = await call(owner, "share_project", { project_id: launch, member_email: MARK, role: "commenter", confirm: true });
    assert.deepEqual([project.resourceId, project.resourceKind, project.taskWraps, project.canWrite, project.canComment],
      [launch, "project", 1, false, true]);

    // The member accepts (a preview first) and reads through her own server.
    const member = (await memberServer()).client;
    assert.match(await failure(member, "get_task", { id: plan }), /^get_task failed: /, "nothing before acceptance");
    const before = await lastSeq();
    await dryRun(member, "accept_share_grant", { grant_id: toMark.id }, "accept_grant");
    assert.deepEqual(await sentSince(before), []);
    assert.deepEqual(await call(member, "accept_share_grant", { grant_id: toMark.id, confirm: true }),
      { accepted: true, id: toMark.id, resourceId: plan, resourceKind: "task", status: "accepted" });
    assert.equal((await call(member, "accept_share_grant", { grant_id: project.id, confirm: true })).status, "accepted");
    assert.equal(await titleOf(member, plan), "Plan the launch");
    assert.equal(await titleOf(member, venue), "Venue booking", "the subtree goes with the task");
    assert.equal(await titleOf(member, budget), "Budget review");
    assert.match(await failure(member, "get_task", { id: diary }), /^get_task failed: /);

    // The agent reads the task shared with it, and nothing else of its account.
    const helper = (await agentServer()).client;
    assert.equal(await titleOf(helper, plan), "Plan the launch");
    assert.equal(await titleOf(helper, venue), "Venue booking");
    for (const hidden of [budget, diary]) {
      assert.match(await failure(helper, "get_task", { id: hidden }), /^get_task failed: /, hidden);
    }
    const listed = JSON.stringify(await call(helper, "list_tasks", {}));
    assert.ok(listed.includes("Plan the launch") && !listed.includes("Budget review") && !listed.includes("Private diary"),
      listed);
    // An agent owns nothing it could share.
    assert.equal(await failure(helper, "share_task", { task_id: plan, member_email: MARK, role: "viewer", confirm: true }),
      "share_task failed: refused: sharing requires the account key; run as yourself (a scoped agent cannot own a "
      + "resource to share)");

    // A role change re-signs the role for the same member's key.
    const changed = await call(owner, "change_share_role", { grant_id: toMark.id, role: " VIEWER", confirm: true });
    assert.deepEqual([changed.roleChanged, changed.id, changed.role, changed.canWrite, changed.canComment, changed.memberEmail],
      [true, toMark.id, "viewer", false, false, MARK]);
    assert.equal(changed.recipientKeyFingerprint, markKey);
    const { blobs: roles } = await sim.control("GET",
      `/blobs?kind=sealedRole&path=${encodeURIComponent(`/api/sharing/grants/${toMark.id}/role`)}`);
    assert.deepEqual(roles.map((r) => [r.role, r.signatureValid, r.epoch]), [["viewer", true, 0]]);
    assert.equal(await titleOf(member, plan), "Plan the launch", "a role change needs no new acceptance");

    // The agent's grant would be left out of a key the member's revocation
    // advances: refused before anything is deleted.
    let mark = await lastSeq();
    assert.equal(await failure(owner, "revoke_share_grant", { grant_id: toMark.id, confirm: true }),
      `revoke_share_grant failed: refused: live grant ${toAgent.id} is not a human recipient; refusing to advance `
      + `a partial roster; the revocation stopped before anything changed: grant ${toMark.id} was not deleted, so `
      + `${MARK} keeps access to task ${plan} until the revocation completes. Once that is resolved, revoke grant `
      + `${toMark.id} again to complete it`);
    assert.deepEqual(await writesSince(mark), []);
    assert.equal(await titleOf(member, plan), "Plan the launch");

    // Revoking the agent advances the key, sealed to the member who stays.
    const agentGone = await call(owner, "revoke_share_grant", { grant_id: toAgent.id, confirm: true });
    assert.deepEqual([agentGone.revoked, agentGone.rotated, agentGone.keyEpoch, agentGone.resourceKind],
      [true, true, 1, "task"]);
    assert.match(await failure(helper, "get_task", { id: plan }), /^get_task failed: /);
    assert.equal(await titleOf(member, plan), "Plan the launch", "the member who stays holds the new key");

    // Revoking the member: what is written afterwards is under a key she never held.
    const markGone = await call(owner, "revoke_share_grant", { grant_id: toMark.id, confirm: true });
    assert.deepEqual([markGone.rotated, markGone.keyEpoch, markGone.note], [true, 2,
      "revoked + rotated: the ex-member cannot read content written after their departure (forward secrecy)"]);
    await call(owner, "update_task", { id: plan, title: "After the departure", confirm: true });
    const sealing = await lastSealing(plan);
    assert.deepEqual([sealing.opened, sealing.openedBy.key, sealing.openedBy.epoch], [true, "resource", 2]);
    assert.match(await failure(member, "get_task", { id: plan }), /^get_task failed: /);
    assert.equal(await titleOf(owner, plan), "After the departure");
    assert.equal(await titleOf(member, budget), "Budget review", "the project share is untouched");
  });

  test("a project shared with the agent is read and written through its server by the grant's role, "
    + "without the account key, with it and after it is cleared", async () => {
    const viewer = await sim.control("POST", "/agents", { email: EMAIL, name: "reader", sealDek: false });
    installAgent(ownerEnv, viewer);
    for (const [whom, role] of [[agent, "editor"], [viewer, "viewer"]]) {
      const grant = await call(owner, "share_project", { project_id: launch, member_agent_id: whom.agent.id, role, confirm: true });
      assert.deepEqual([grant.status, grant.role], ["accepted", role]);
    }
    const titles = async (client) => (await call(client, "list_tasks", {})).tasks.map((t) => t.title).sort();
    const cli = async (...args) => {
      const r = await runToEnd(ownerEnv, KORVELLA, args);
      assert.equal(r.status, 0, r.stderr);
    };
    const written = [];
    for (const [step, command] of [["without the key", null], ["with it", "seal-dek"], ["after clear-dek", "clear-dek"]]) {
      if (command) await cli("agent", command, agent.agent.id, "--yes");
      // The agent session opens its keys as the server starts.
      const helper = (await agentServer()).client;
      const account = command === "seal-dek" ? ["Plan the launch", "Private diary", "Venue booking"] : [];
      assert.deepEqual(await titles(helper), ["Budget review", ...written, ...account].sort(), step);
      assert.deepEqual((await call(helper, "list_projects", {})).projects.map((p) => p.name).sort(),
        command === "seal-dek" ? ["Inbox", "Launch"] : ["Launch"], step);
      assert.equal(await titleOf(helper, budget), "Budget review", step);
      assert.deepEqual((await call(helper, "search", { query: "budget" })).matches.map((m) => m.title), ["Budget review"], step);
      const made = await call(helper, "create_task", { project_id: launch, title: `Written ${step}` });
      assert.deepEqual([made.title, made.project], [`Written ${step}`, "Launch"], step);
      written.push(made.title);
      await call(helper, "create_task_comment", { task_id: budget, body: `Seen ${step}` });
      // The owner opens what the agent wrote, whichever key it held.
      assert.equal(await titleOf(owner, made.id), `Written ${step}`, step);
    }
    assert.deepEqual((await call(owner, "list_task_comments", { task_id: budget })).comments.map((c) => c.body),
      ["Seen without the key", "Seen with it", "Seen after clear-dek"]);

    // The viewer reads and writes nothing.
    const env = testEnvironment(sim, { KORVELLA_PASSWORD: undefined, KORVELLA_AGENT_PROFILE: viewer.agent.id });
    installAgent(env, viewer);
    const reader = (await connect(env)).client;
    assert.deepEqual(await titles(reader), ["Budget review", ...written].sort());
    const quiet = await lastSeq();
    for (const [name, args] of [["create_task", { project_id: launch, title: "Nope" }],
      ["update_task", { id: budget, title: "Nope", confirm: true }], ["create_task_comment", { task_id: budget, body: "Nope" }]]) {
      assert.match(await failure(reader, name, args), new RegExp(`^${name} failed: api error 403: `), name);
    }
    assert.equal((await sentSince(quiet)).filter((r) => !r.startsWith("GET ")).length, 3, "one refused write each");
  });

  test("a calendar's free/busy view is shared with a person, accepted and revoked without a key", async () => {
    const [calendar] = (await sim.control("POST", "/calendars", { email: EMAIL, calendars: [{ name: "Work" }] })).calendars;
    const quiet = await lastSeq();
    assert.deepEqual(await dryRun(owner, "share_calendar", { calendar_id: "nope", member_email: "  " }, "share_calendar"), {
      calendarId: "nope", memberEmail: "  ", tier: "free-busy",
      note: "Shares this calendar's free/busy availability (start/end/status only) \u2014 NO content key is shared.",
    });
    assert.deepEqual(await sentSince(quiet), []);
    assert.equal(await failure(owner, "share_calendar", { calendar_id: calendar.id, member_email: " \t", confirm: true }),
      "share_calendar failed: configuration error: a member email is required");
    assert.deepEqual(await writesSince(quiet), []);

    const shared = await call(owner, "share_calendar", { calendar_id: calendar.id, member_email: ` ${MARK} `, confirm: true });
    assert.deepEqual([shared.shared, shared.tier, shared.memberEmail, shared.resourceKind, shared.note],
      [true, "free-busy", MARK, "calendar", "free/busy availability share \u2014 no content key is shared (start/end/status only)"]);
    const [sent] = await sim.requests("/api/sharing/calendar/grants");
    assert.deepEqual(JSON.parse(sent.body), { connectionId: calendar.id, memberEmail: MARK });

    const member = (await memberServer()).client;
    assert.equal((await call(member, "accept_share_grant", { grant_id: shared.id, confirm: true })).status, "accepted");
    // A role is not a calendar share's to change.
    assert.equal(await failure(owner, "change_share_role", { grant_id: shared.id, role: "editor", confirm: true }),
      "change_share_role failed: refused: changing a calendar share's role is not supported from the CLI");
    const revoked = await call(owner, "revoke_share_grant", { grant_id: shared.id, confirm: true });
    assert.deepEqual([revoked.revoked, revoked.rotated, revoked.note],
      [true, false, "free/busy share revoked (no content key to rotate)"]);
  });

  test("refusals carry the tools' texts and send no write", async () => {
    const [weekly] = (await sim.control("POST", "/tasks", {
      email: EMAIL, tasks: [{ projectId: inbox, recurrenceFrequency: "Weekly", content: { title: "Weekly" } }],
    })).tasks.map((t) => t.id);
    const [shared, marks] = (await sim.control("POST", "/tasks", {
      email: MARK, tasks: [{ projectId: markInbox, content: { title: "Mark's" } }, { projectId: markInbox, content: { title: "Mark's own" } }],
    })).tasks.map((t) => t.id);
    const incoming = (await call((await memberServer()).client, "share_task", {
      task_id: shared, member_email: EMAIL, role: "viewer", confirm: true,
    })).id;
    // A task that is not there, or not this account's, is the service's 404 as it answered it.
    const missing = "01a28d72-fe7e-734f-83ef-0f8c10413919";
    const notFound = (id) => `share_task failed: api error 404: {"title":"Not Found","status":404,"detail":"task ${id} not found"}`;
    const start = await lastSeq();
    const segment = (id) => `configuration error: "${id}" cannot stand as a segment of a request path`;
    const cases = [
      // Checked before anything else, in this order, also without confirm.
      ["share_task", { task_id: plan, role: "owner", member_email: MARK, member_agent_id: "a" },
        "share_task failed: configuration error: unknown role `owner` (use viewer | commenter | editor)"],
      ["share_project", { project_id: launch, role: " Admin" },
        "share_project failed: configuration error: unknown role `admin` (use viewer | commenter | editor)"],
      ["share_task", { task_id: plan, role: "viewer", member_email: " ", member_agent_id: "" },
        "share_task failed: share with whom? pass member_email, or member_agent_id for one of your own agents"],
      ["share_project", { project_id: launch, role: "viewer", memberEmail: MARK },
        "share_project failed: share with whom? pass member_email, or member_agent_id for one of your own agents"],
      ["share_task", { task_id: plan, role: "viewer", member_email: MARK, member_agent_id: agent.agent.id },
        "share_task failed: pass either member_email OR member_agent_id, not both"],
      ["share_project", { project_id: launch, role: "viewer", member_email: MARK, member_agent_id: "a", confirm: true },
        "share_project failed: pass either member_email OR member_agent_id, not both"],
      ["share_task", { task_id: "..", role: "viewer", member_email: MARK }, `share_task failed: ${segment("..")}`],
      ["change_share_role", { grant_id: ".", role: "viewer" }, `change_share_role failed: ${segment(".")}`],
      ["change_share_role", { grant_id: ".", role: "boss" },
        "change_share_role failed: configuration error: unknown role `boss` (use viewer | commenter | editor)"],
      ["revoke_share_grant", { grant_id: ".." }, `revoke_share_grant failed: ${segment("..")}`],
      ["accept_share_grant", { grant_id: "." }, `accept_share_grant failed: ${segment(".")}`],
      // Refused by the operations, before any write.
      ["share_task", { task_id: weekly, role: "viewer", member_email: "nobody@korvella.example", confirm: true },
        "share_task failed: refused: recurring tasks and their descendants cannot be shared"],
      ["share_project", { project_id: "nope", role: "viewer", member_email: MARK, confirm: true },
        "share_project failed: refused: no project nope you can share"],
      ["share_task", { task_id: plan, role: "viewer", member_email: " nobody@korvella.example ", confirm: true },
        "share_task failed: refused: no Korvella account with a published sharing key for nobody@korvella.example; "
        + "they must sign in (and unlock) at least once so their key is published"],
      ["share_task", { task_id: missing, role: "viewer", member_email: MARK, confirm: true }, notFound(missing)],
      ["share_task", { task_id: marks, role: "viewer", member_email: EMAIL, confirm: true }, notFound(marks)],
      ["share_task", { task_id: plan, role: "viewer", member_agent_id: ` ${agent.agent.id}`, confirm: true },
        `share_task failed: refused: no active agent  ${agent.agent.id} you own (run \`korvella agent list\`)`],
      ["change_share_role", { grant_id: "g-unknown", role: "editor", confirm: true },
        "change_share_role failed: refused: no outgoing grant g-unknown you own (you can only change the role of a "
        + "grant YOU issued)"],
      ["change_share_role", { grant_id: incoming, role: "editor", confirm: true },
        `change_share_role failed: refused: no outgoing grant ${incoming} you own (you can only change the role of a `
        + "grant YOU issued)"],
      ["revoke_share_grant", { grant_id: "g-unknown", confirm: true },
        "revoke_share_grant failed: refused: no grant g-unknown you can see"],
    ];
    for (const [name, args, text] of cases) assert.equal(await failure(owner, name, args), text, JSON.stringify(args));
    assert.deepEqual(await writesSince(start), []);

    // A key the service answers for the agent that is not the agent's own
    // (this device holds the agent's secret) is never sealed to.
    const stranger = await sim.control("POST", "/agents", { email: MARK, name: "other" });
    await sim.control("PUT", `/agents/${agent.agent.id}/x25519-public-key`,
      { x25519PublicKey: stranger.agent.x25519PublicKey });
    const swapped = await failure(owner, "share_task",
      { task_id: plan, role: "viewer", member_agent_id: agent.agent.id, confirm: true });
    assert.ok(swapped.startsWith(`share_task failed: refused: the service answers an X25519 key for agent ${agent.agent.id} `
      + `(${fingerprint(stranger.agent.x25519PublicKey)}) that is not the key of the agent's secret stored on this device`),
    swapped);
    assert.deepEqual(await writesSince(start), []);
  });

  test("the revocation's preview names every recipient of the next key, one the service added first seen", async () => {
    for (const email of [NINA, EVE]) {
      await sim.control("POST", "/accounts", { email, password: PASSWORD, sharingIdentity: true });
    }
    const grants = {};
    for (const email of [MARK, NINA]) {
      grants[email] = await call(owner, "share_project", { project_id: launch, member_email: email, role: "editor", confirm: true });
      assert.equal(grants[email].recipientFirstSeen, true, email);
      await sim.control("PUT", `/grants/${grants[email].id}/status`, { status: "accepted" });
    }
    // A grant Ada never made: it would receive the next key all the same.
    await sim.control("POST", "/hostile", { mode: "addedGrant", email: EMAIL, resourceId: launch, member: EVE });
    const pins = path.join(ownerEnv.KORVELLA_CONFIG_DIR, "pinned-peer-keys");
    const pinned = readFileSync(pins, "utf8");
    const recipients = { [NINA]: fingerprint(await publishedKey(NINA)), [EVE]: fingerprint(await publishedKey(EVE)) };

    const quiet = await lastSeq();
    assert.deepEqual(await dryRun(owner, "revoke_share_grant", { grant_id: grants[MARK].id }, "revoke_grant"), {
      grantId: grants[MARK].id, note: REVOKE_NOTE, keyAdvances: true, keyEpoch: 1, resourceId: launch, resourceKind: "project",
      recipientKeyFingerprints: recipients, firstSeenRecipients: [EVE],
    });
    assert.deepEqual(await writesSince(quiet), [], "the preview writes nothing to the service");
    assert.equal(readFileSync(pins, "utf8"), pinned, "nor pins anyone");
    assert.ok(!existsSync(path.join(ownerEnv.KORVELLA_CONFIG_DIR, "pending-key-advances.json")));

    const applied = await call(owner, "revoke_share_grant", { grant_id: grants[MARK].id, confirm: true });
    assert.deepEqual([applied.rotated, applied.keyEpoch, applied.recipientKeyFingerprints, applied.firstSeenRecipients],
      [true, 1, recipients, [EVE]]);
    // A grant without a key to advance says so in its preview, with nothing sent.
    const calendar = (await sim.control("POST", "/calendars", { email: EMAIL, calendars: [{ name: "Work" }] })).calendars[0];
    const busy = await call(owner, "share_calendar", { calendar_id: calendar.id, member_email: MARK, confirm: true });
    const again = await lastSeq();
    assert.deepEqual(await dryRun(owner, "revoke_share_grant", { grant_id: busy.id }, "revoke_grant"), {
      grantId: busy.id, note: REVOKE_NOTE, keyAdvances: false, resourceId: calendar.id, resourceKind: "calendar",
    });
    assert.deepEqual(await writesSince(again), []);
  });

  test("an agent made on another machine is pinned on its first share and a key listed in its place refused", async () => {
    // This device keeps no bundle of this agent.
    const elsewhere = await sim.control("POST", "/agents", { email: EMAIL, name: "elsewhere", sealDek: false });
    const first = await call(owner, "share_task", { task_id: plan, member_agent_id: elsewhere.agent.id, role: "viewer", confirm: true });
    assert.deepEqual([first.recipientKeyFingerprint, first.recipientFirstSeen],
      [fingerprint(elsewhere.agent.x25519PublicKey), true]);
    const second = await call(owner, "share_project", { project_id: launch, member_agent_id: elsewhere.agent.id, role: "viewer", confirm: true });
    assert.equal(second.recipientFirstSeen, false);
    // The agent made here is held to its bundle: never first seen.
    const kept = await call(owner, "share_task", { task_id: diary, member_agent_id: agent.agent.id, role: "viewer", confirm: true });
    assert.equal(kept.recipientFirstSeen, false);

    const service = await sim.control("POST", "/hostile", { mode: "swappedAgentKey", email: EMAIL, agentId: elsewhere.agent.id });
    const quiet = await lastSeq();
    const pins = path.join(ownerEnv.KORVELLA_CONFIG_DIR, "pinned-peer-keys");
    const lines = readFileSync(pins, "utf8").split("\n");
    const number = lines.findIndex((line) => line.startsWith(`agent:${elsewhere.agent.id} `));
    assert.notEqual(number, -1, "the agent is pinned");
    const given = fingerprint(service.x25519PublicKey);
    assert.equal(await failure(owner, "share_task", { task_id: diary, member_agent_id: elsewhere.agent.id, role: "viewer", confirm: true }),
      `share_task failed: refused: the X25519 key the service gives for agent ${elsewhere.agent.id} is not the one this `
      + `device pinned for that agent: pinned ${fingerprint(elsewhere.agent.x25519PublicKey)}, given `
      + `${given}; refusing to seal the share's key to it. Line ${number + 1} of ${pins} holds that pin: `
      + `"${lines[number]}". First compare ${given} with the fingerprint of the agent's key on the machine that made `
      + "it: if it is the one given, remove that line, and the next command takes the service's key as on first "
      + "sight. Nothing is removed by itself");
    assert.deepEqual(await writesSince(quiet), []);
  });

  test("a move across a shared boundary seals the agent's grant again only to the key its bundle gives", async () => {
    const team = (await sim.control("POST", "/projects",
      { email: EMAIL, name: "Team", shared: true, members: [{ email: MARK, role: "editor" }] })).record.id;
    const grant = await call(owner, "share_task", { task_id: diary, member_agent_id: agent.agent.id, role: "viewer", confirm: true });
    await sim.control("PUT", `/grants/${grant.id}/status`, { status: "accepted" });
    const service = await sim.control("POST", "/hostile", { mode: "swappedAgentKey", email: EMAIL, agentId: agent.agent.id });
    const quiet = await lastSeq();
    const refusal = `update_task failed: refused: the service answers an X25519 key for agent ${agent.agent.id} `
      + `(${fingerprint(service.x25519PublicKey)}) that is not the key of the agent's secret stored on this device `
      + `(${fingerprint(agent.agent.x25519PublicKey)}); refusing to seal the task's new key to it`;
    for (const confirm of [false, true]) {
      assert.equal(await failure(owner, "update_task", { id: diary, project_id: team, confirm }), refusal, `confirm ${confirm}`);
    }
    assert.deepEqual(await writesSince(quiet), []);

    await sim.control("DELETE", "/hostile");
    assert.equal((await call(owner, "update_task", { id: diary, project_id: team, confirm: true })).projectId, team);
    assert.equal(await titleOf((await agentServer()).client, diary), "Private diary");
  });

  test("writes into the account's own shared project answer its name; a move read back in vain still answers", async () => {
    const team = (await sim.control("POST", "/projects", { email: EMAIL, name: "Team", shared: true })).record.id;
    const made = await call(owner, "create_task", { title: "Crew call", project_id: team });
    const renamed = await call(owner, "update_task", { id: made.id, title: "Crew call v2", confirm: true });
    for (const [answer, title] of [[made, "Crew call"], [renamed, "Crew call v2"]]) {
      assert.deepEqual([answer.project, answer.title, answer.__undecryptable], ["Team", title, undefined]);
    }

    // The diary, shared with the agent, moves into Team; the task cannot be read again after the
    // move (the update's own read of it goes first): the answer is the move's own result.
    const grant = await call(owner, "share_task", { task_id: diary, member_agent_id: agent.agent.id, role: "viewer", confirm: true });
    await sim.control("PUT", `/grants/${grant.id}/status`, { status: "accepted" });
    await sim.addFault(`/api/tasks/${diary}`, { method: "GET", after: 1, status: 500, json: { error: "down" } });
    const { warning, ...moved } = await call(owner, "update_task", { id: diary, project_id: team, confirm: true });
    assert.deepEqual(moved, {
      destinationProjectId: team, destinationSectionId: null, destinationWorkflowStateId: null, id: diary,
      move: "with-crypto", sourceProjectId: inbox,
    });
    assert.match(warning, new RegExp(`^the task moved to project ${team}; reading it back failed: api error 500`));
    assert.equal((await call(owner, "get_task", { id: diary })).project, "Team");
  });

  test("a route rolled back past a revocation is refused by every write of the task, its preview too", async () => {
    await sim.control("POST", "/accounts", { email: NINA, password: PASSWORD, sharingIdentity: true });
    const grants = {};
    for (const email of [MARK, NINA]) {
      grants[email] = await call(owner, "share_task", { task_id: diary, member_email: email, role: "editor", confirm: true });
      await sim.control("PUT", `/grants/${grants[email].id}/status`, { status: "accepted" });
    }
    assert.equal((await call(owner, "revoke_share_grant", { grant_id: grants[NINA].id, confirm: true })).keyEpoch, 1);
    await sim.control("POST", "/hostile", { mode: "rolledBackRoute", email: EMAIL, resourceId: diary, epoch: 0 });
    const quiet = await lastSeq();
    const refusal = "refused: the sharing route's task key epoch 0 is not the newest held epoch 1; refusing to "
      + "overwrite encrypted content";
    for (const confirm of [false, true]) {
      assert.equal(await failure(owner, "update_task", { id: diary, title: "Diary, for Nina", confirm }),
        `update_task failed: ${refusal}`, `confirm ${confirm}`);
    }
    assert.equal(await failure(owner, "create_task_comment", { task_id: diary, body: "For Nina" }),
      `create_task_comment failed: ${refusal}`);
    assert.deepEqual(await writesSince(quiet), []);

    await sim.control("DELETE", "/hostile");
    await call(owner, "update_task", { id: diary, title: "Diary, without Nina", confirm: true });
    assert.equal((await lastSealing(diary)).epoch, 1);
  });

  test("a move whose keys read back in vain answers the record the move's own keys open, alone and with more", async () => {
    const team = (await sim.control("POST", "/projects", { email: EMAIL, name: "Team", shared: true })).record.id;
    for (const more of [{}, { priority: "High" }]) {
      const [task] = (await sim.control("POST", "/tasks", { email: EMAIL, tasks: [{ projectId: inbox, content: { title: "Call the venue" } }] })).tasks;
      await sim.addFault("/api/sharing/resources/read-materials", { method: "POST", status: 500, json: { error: "down" } });
      const { warning, ...moved } = await call(owner, "update_task", { id: task.id, project_id: team, ...more, confirm: true });
      await sim.control("DELETE", "/faults");
      assert.match(warning, new RegExp(`^the task moved to project ${team}; reading it back failed: api error 500`));
      assert.deepEqual([moved.id, moved.projectId, moved.title, moved.project, moved.priority, moved.__undecryptable],
        [task.id, team, "Call the venue", "Team", more.priority ?? "Medium", undefined], JSON.stringify(moved));
    }
  });

  test("every answer of a call that used keys no grant vouches for says so beside its value, a listing once", async () => {
    const grant = await call(owner, "share_project", { project_id: launch, member_email: MARK, role: "editor", confirm: true });
    await sim.control("PUT", `/grants/${grant.id}/status`, { status: "accepted" });
    // Mark's first contact: the service serves a key of its own at epoch 0, first with his grant left
    // out of the listing, then listed with its sealed material withheld.
    await sim.control("POST", "/hostile", { mode: "servedEpochKey", email: MARK, resourceId: launch, epoch: 0 });
    await sim.control("POST", "/hostile", { mode: "unlistedGrant", email: MARK, resourceId: launch });
    const memberEnv = testEnvironment(sim, { KORVELLA_EMAIL: MARK });
    const server = await connect(memberEnv);
    const member = server.client;
    const ledger = path.join(memberEnv.KORVELLA_CONFIG_DIR, "advanced-key-epochs");
    const used = `the key it gives for epoch 0 is used for this command but not noted in ${ledger}, and held to the `
      + "grant once the service gives it";
    const unlisted = `the service lists no accepted grant of project ${launch} for this account, and only a grant's `
      + `sealed material vouches for its key: ${used}`;
    const withheld = `the service withholds the sealed material of grant ${grant.id} (project ${launch}), which `
      + `vouches for its key: ${used}`;
    const warned = async (name, args, warning) => {
      const answer = await call(member, name, args);
      assert.equal(answer.warning, warning, `${name} ${JSON.stringify(args)}`);
      return answer;
    };

    const listed = await warned("list_tasks", {}, unlisted);
    assert.ok(listed.count > 0 && listed.tasks.every((t) => !("warning" in t)), JSON.stringify(listed));
    await warned("get_task", { id: budget }, unlisted);
    await warned("list_projects", {}, unlisted);
    assert.ok(server.stderr().includes(`korvella: warning: ${unlisted}\n`), server.stderr());

    await sim.control("DELETE", "/hostile");
    await sim.control("POST", "/hostile", { mode: "servedEpochKey", email: MARK, resourceId: launch, epoch: 0 });
    await sim.addFault(`/api/sharing/grants/${grant.id}/sealed`, { method: "GET", status: 404, json: { error: "not found" }, times: 50 });
    const made = await warned("create_task", { title: "Mark writes", project_id: launch }, withheld);
    assert.equal(made.title, "Mark writes");
    await warned("update_task", { id: made.id, priority: "High", confirm: true }, withheld);
    await warned("list_task_comments", { task_id: budget }, withheld);
    // A failure says it too, on a line after its own text.
    assert.match(await failure(member, "update_task", { id: budget, title: "Budget v2", confirm: true }),
      new RegExp(`^update_task failed: .*\nwarning: ${withheld.replace(/[.()]/g, "\\$&")}$`, "s"));
    // A call that meets no such key answers as before.
    assert.equal("warning" in await call(member, "list_labels", {}), false);
    assert.equal(existsSync(ledger) && readFileSync(ledger, "utf8").includes(`project:${launch} `), false);

    // The honest service: its key is noted, and no answer warns any more.
    await sim.control("DELETE", "/hostile");
    await sim.control("DELETE", "/faults");
    const honest = await call(member, "list_tasks", {});
    assert.equal(honest.warning, undefined);
    assert.ok(honest.tasks.some((t) => t.title === "Budget review"), JSON.stringify(honest));
    const later = await call(member, "create_task", { title: "Mark writes again", project_id: launch });
    assert.equal(later.warning, undefined);
    assert.equal(await titleOf(owner, later.id), "Mark writes again");
    assert.match(readFileSync(ledger, "utf8"), new RegExp(`^project:${launch} 0 `, "m"));
  });

  test("every call that seals under a key reached through one no grant vouches for says so, and notes neither", async () => {
    const grant = await call(owner, "share_project", { project_id: launch, member_email: MARK, role: "editor", confirm: true });
    await sim.control("PUT", `/grants/${grant.id}/status`, { status: "accepted" });
    // The hall has a key of its own, wrapped under the project's; the service serves a key of its own as the
    // project's, withholds the grant's material, and wraps a key of its own in place of the hall's under it.
    const [hall] = (await sim.control("POST", "/tasks", {
      email: EMAIL, tasks: [{ projectId: launch, content: { title: "Book the hall" } }],
    })).tasks;
    const served = await sim.control("POST", "/hostile", { mode: "servedEpochKey", email: MARK, resourceId: launch, epoch: 0 });
    await sim.addFault(`/api/sharing/grants/${grant.id}/sealed`, { method: "GET", status: 404, json: { error: "not found" }, times: 50 });
    await sim.control("POST", "/hostile", {
      mode: "replacedWrap", email: MARK, resourceId: hall.resourceId, parentResourceId: launch,
      parentKeyBase64: served.keyBase64,
    });
    const memberEnv = testEnvironment(sim, { KORVELLA_EMAIL: MARK });
    const member = (await connect(memberEnv)).client;
    const ledger = path.join(memberEnv.KORVELLA_CONFIG_DIR, "advanced-key-epochs");
    const withheld = `the service withholds the sealed material of grant ${grant.id} (project ${launch}), which `
      + `vouches for its key: the key it gives for epoch 0 is used for this command but not noted in ${ledger}, and `
      + "held to the grant once the service gives it";
    const warned = async (name, args) => {
      const answer = await call(member, name, args);
      assert.equal(answer.warning, withheld, `${name} ${JSON.stringify(args)}`);
      return answer;
    };

    // Mark's own task: a key made here, which reaches the project through the service's key alone.
    const made = await warned("create_task", { title: "Mark's plan", project_id: launch });
    const comment = await warned("create_task_comment", { task_id: made.id, body: "Under whose key?" });
    await warned("update_task_comment", { task_id: made.id, comment_id: comment.id, body: "Whose?", confirm: true });
    const plan = path.join(memberEnv.HOME, "plan.txt");
    writeFileSync(plan, "the hall's floor plan");
    await warned("add_task_attachment_file", { task_id: made.id, file_path: plan });
    await warned("create_task_comment", { task_id: hall.id, body: "Under whose key?" });
    const noted = () => (existsSync(ledger) ? readFileSync(ledger, "utf8") : "");
    assert.doesNotMatch(noted(), new RegExp(`^(task:${hall.resourceId}|project:${launch}) `, "m"));

    // The honest service: what Mark writes on the hall goes under the owner's key, unwarned.
    await sim.control("DELETE", "/hostile");
    await sim.control("DELETE", "/faults");
    const honest = await call(member, "create_task_comment", { task_id: hall.id, body: "Seen" });
    assert.equal(honest.warning, undefined);
    const { comments } = await call(owner, "list_task_comments", { task_id: hall.id });
    assert.deepEqual(comments.map((c) => c.body), [null, "Seen"]);
    assert.match(noted(), new RegExp(`^task:${hall.resourceId} 0 `, "m"));
  });

  test("the sharing tools advertise schemas that accept what their readers accept", async () => {
    const { tools } = await owner.listTools();
    const ajv = new Ajv2020({ strict: true, validateFormats: false });
    const rows = {
      share_task: [[{ task_id: "t", role: "x" }, true], [{ task_id: "t" }, false], [{ role: "x" }, false],
        [{ task_id: "t", role: "x", member_email: null, member_agent_id: null, confirm: null }, true],
        [{ task_id: "t", role: 1 }, false]],
      share_project: [[{ project_id: "p", role: "viewer" }, true], [{ project_id: "p" }, false]],
      share_calendar: [[{ calendar_id: "c", member_email: "" }, true], [{ calendar_id: "c" }, false]],
      change_share_role: [[{ grant_id: "g", role: "editor" }, true], [{ grant_id: "g", role: null }, false]],
      revoke_share_grant: [[{ grant_id: "g", confirm: true }, true], [{ grant_id: "g", confirm: "true" }, false]],
      accept_share_grant: [[{ grant_id: "" }, true], [{ grantId: "g" }, false]],
    };
    for (const [name, cases] of Object.entries(rows)) {
      const tool = tools.find((t) => t.name === name);
      assert.ok(tool, `${name} is not advertised`);
      const validate = ajv.compile(tool.inputSchema);
      for (const [args, valid] of cases) {
        assert.equal(validate(args), valid, `${name} ${JSON.stringify(args)}`);
        const result = await owner.callTool({ name, arguments: args }).then((r) => ({ ok: true, r }), (e) => ({ ok: false, e }));
        assert.equal(result.ok, valid, `${name} ${JSON.stringify(args)} read ${result.ok ? "" : result.e.message}`);
      }
    }
  });
});
