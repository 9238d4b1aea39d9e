// The sharing tools that list grants and rosters, mint and revoke public
// links, file and seal invitations, and block senders, as an MCP host calls
// them through the official SDK client against the simulator. The other
// person of each share is a second account, driven through `korvella`.
import assert from "node:assert/strict";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import {
  EMAIL, KORVELLA, PASSWORD, connect, killLeftovers, runToEnd, startSimulator, tempFolder, testEnvironment,
} from "./harness.mjs";

const IVAN = "ivan@korvella.example";
const HINT = "Re-call this tool with confirm=true to apply the change.";
const BAD_ORIGIN = (origin) =>
  `configuration error: the web-app origin must be https://host[:port][/path] (plain http only for a loopback host), not "${origin}"`;
const NO_TASK_KEY = "refused: this task has no resource key yet \u2014 share it once (e.g. `share task <id> " +
  "--member-agent <id>`) before minting a public link";

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

describe("the sharing listing, link, invite and block tools", () => {
  let server;
  let ada;
  let ivan;
  let task; // Ada's task with a key of its own: shareable, and shared by nobody yet
  let ivanEnv;

  beforeEach(async () => {
    await sim.reset();
    ada = await sim.control("POST", "/accounts", { email: EMAIL, password: PASSWORD, sharingIdentity: true });
    ivan = await sim.control("POST", "/accounts", { email: IVAN, password: PASSWORD, sharingIdentity: true });
    [task] = (await sim.control("POST", "/tasks", {
      email: EMAIL, tasks: [{ projectId: ada.inboxProjectId, keyMode: "own", content: { title: "Launch plan" } }],
    })).tasks;
    ivanEnv = testEnvironment(sim, {
      KORVELLA_EMAIL: IVAN, KORVELLA_CONFIG_DIR: path.join(tempFolder("korvella-ivan-"), "config"),
    });
    server = await connect(testEnvironment(sim));
  });

  async function call(name, args) {
    const result = await server.client.callTool({ name, arguments: args });
    assert.equal(result.content.length, 1);
    return { isError: result.isError, text: result.content[0].text };
  }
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
  // A dry run: its frame checked, its preview answered.
  async function preview(name, args, action) {
    const answer = await value(name, args);
    assert.deepEqual(answer, { action, applied: false, dryRun: true, hint: HINT, preview: answer.preview });
    return answer.preview;
  }
  const clearRequests = () => sim.control("DELETE", "/requests");
  const apiRequests = async () => (await sim.requests()).filter((r) => r.path.startsWith("/api/"));
  const writes = async () => (await apiRequests()).filter((r) => r.method !== "GET").map((r) => `${r.method} ${r.path}`);
  const shareTask = (email, taskId, members) => sim.control("POST", "/grants", { email, taskId, members });
  // `korvella` as Ivan, from his own configuration.
  async function asIvan(args, input = "") {
    const r = await runToEnd(ivanEnv, KORVELLA, args, input);
    assert.equal(r.status, 0, `korvella ${args.join(" ")}: ${r.stderr}`);
    return r.stdout;
  }

  test("grants are listed with whether this device can open them, and a resource's roster by kind", async () => {
    assert.deepEqual(await value("list_share_grants"), { count: 0, grants: [] });

    await shareTask(EMAIL, task.id, [{ email: IVAN, role: "editor" }]);
    const [theirs] = (await sim.control("POST", "/tasks", {
      email: IVAN, tasks: [{ projectId: ivan.inboxProjectId, keyMode: "own", content: { title: "Ivan's list" } }],
    })).tasks;
    const [incoming] = (await shareTask(IVAN, theirs.id, [{ email: EMAIL, role: "commenter", status: "pending" }])).grants;
    const [calendar] = (await sim.control("POST", "/calendars", { email: IVAN, calendars: [{ name: "Work" }] })).calendars;
    await asIvan(["share", "calendar", calendar.id, EMAIL]);

    const listed = await value("list_share_grants");
    assert.equal(listed.count, 3);
    const byResource = Object.fromEntries(listed.grants.map((g) => [g.resourceId, g]));
    const outgoing = byResource[task.id];
    assert.deepEqual(Object.keys(outgoing), ["acceptedAt", "canComment", "canWrite", "createdAt", "decryptable",
      "direction", "id", "keyEpoch", "memberEmail", "memberUserId", "ownerDisplayName", "ownerUserId",
      "resourceId", "resourceKind", "role", "status"]);
    assert.deepEqual([outgoing.direction, outgoing.role, outgoing.canWrite, outgoing.canComment, outgoing.decryptable,
      outgoing.memberEmail], ["outgoing", "editor", true, true, true, IVAN]);
    const shared = byResource[theirs.id];
    // Not accepted yet: no door opens its key on this device.
    assert.deepEqual([shared.id, shared.direction, shared.role, shared.status, shared.acceptedAt, shared.decryptable],
      [incoming.id, "incoming", "commenter", "pending", null, false]);
    // A calendar has no key to look for: neither readable nor unreadable.
    assert.deepEqual([byResource[calendar.id].resourceKind.toLowerCase(), byResource[calendar.id].decryptable],
      ["calendar", null]);

    await sim.control("PUT", `/grants/${incoming.id}/status`, { status: "accepted" });
    const accepted = (await value("list_share_grants")).grants.find((g) => g.resourceId === theirs.id);
    assert.deepEqual([accepted.status, accepted.decryptable], ["accepted", true]);

    // Without the sealed copy of its key nor the epoch keys sealed to this account, Ivan's task cannot be
    // opened here; the listing still answers.
    await sim.addFault(`/api/sharing/grants/${incoming.id}/sealed`, { status: 404, body: "gone", times: 5 });
    await sim.addFault(`/api/sharing/resources/${theirs.id}/epoch-keys`, { status: 404, body: "gone", times: 5 });
    const closed = await value("list_share_grants");
    assert.equal(closed.grants.find((g) => g.resourceId === theirs.id).decryptable, false);
    assert.equal(closed.grants.find((g) => g.resourceId === task.id).decryptable, true);

    const roster = await value("list_resource_members", { resource_kind: "TASK", resource_id: task.id });
    assert.deepEqual([roster.resourceKind, roster.resourceId, roster.count], ["task", task.id, 2]);
    assert.deepEqual(roster.members.map((m) => [m.role, m.isOwner]), [["owner", true], ["editor", false]]);
    assert.equal(roster.members[1].userId, ivan.userId);
    assert.ok(!JSON.stringify(roster).includes(IVAN), "a co-member's email is never shown");

    // Kinds are matched trimmed and in any case; the id is used exactly as passed.
    await clearRequests();
    assert.deepEqual(await value("list_resource_members", { resource_kind: " Project ", resource_id: ` ${task.id}` }),
      { count: 0, members: [], resourceId: ` ${task.id}`, resourceKind: "project" });
    const [members] = await apiRequests();
    assert.equal(members.target, `/api/sharing/resources/%20${task.id}/members?kind=Project`);
    await clearRequests();
    for (const [kind, shown] of [["Calendar", "calendar"], ["", ""]]) {
      assert.equal(await failure("list_resource_members", { resource_kind: kind, resource_id: task.id }),
        `list_resource_members failed: unknown resource kind \`${shown}\` (use task | project)`);
    }
    assert.deepEqual(await apiRequests(), [], "a bad kind is refused before any request");
    await server.close();
  });

  test("a public link is minted with its key in the fragment alone, listed without secrets, and revoked", async () => {
    await clearRequests();
    // Previews are built from the arguments alone, also for a task that does not exist.
    assert.deepEqual(await preview("create_task_share_link", { task_id: "no-such-task" }, "create_share_link"), {
      expiresAt: null, maxViews: null, taskId: "no-such-task",
      note: "Wraps the task's resource key under a fresh random fragment key (the key never reaches the server) " +
        "and returns a public read-only link URL. The task must already be shared.",
    });
    assert.deepEqual(await preview("revoke_task_share_link", { link_id: "no-such-link", confirm: false }, "revoke_share_link"),
      { linkId: "no-such-link", note: "Revokes this public link; anyone holding its URL loses access. It cannot be restored." });
    assert.deepEqual(await apiRequests(), [], "a preview sends nothing");

    // A private task has no key of its own to wrap: no link, and no key minted for it.
    const [plain] = (await sim.control("POST", "/tasks", {
      email: EMAIL, tasks: [{ projectId: ada.inboxProjectId, content: { title: "Private" } }],
    })).tasks;
    await clearRequests();
    assert.equal(await failure("create_task_share_link", { task_id: plain.id, confirm: true }),
      `create_task_share_link failed: ${NO_TASK_KEY}`);
    assert.deepEqual(await writes(), []);

    await shareTask(EMAIL, task.id, [{ email: IVAN, role: "viewer" }]);
    await clearRequests();
    const origin = "https://app.korvella.example:8443/korvella";
    const link = await value("create_task_share_link",
      { task_id: task.id, origin: origin + "//", max_views: 3, confirm: true });
    assert.deepEqual(Object.keys(link), ["created", "expiresAt", "fragmentKey", "keyEpoch", "linkId", "maxViews",
      "resourceId", "token", "url"]);
    assert.deepEqual([link.created, link.resourceId, link.keyEpoch, link.maxViews, link.expiresAt],
      [true, task.id, 0, 3, null]);
    assert.equal(link.url, `${origin}/share#t=${link.token}&k=${link.fragmentKey}`);
    assert.match(link.fragmentKey, /^[A-Za-z0-9_-]{43}$/);
    const [create] = (await apiRequests()).filter((r) => r.method === "POST");
    assert.equal(create.path, `/api/sharing/tasks/${task.id}/links`);
    assert.deepEqual(Object.keys(JSON.parse(create.body)), ["wrappedRkFragment", "keyEpoch", "maxViews"]);
    const found = await sim.control("POST", "/plaintext", { text: link.fragmentKey });
    assert.equal(found.found, false, "the fragment key never reaches the service");

    // Anyone holding the address reads the task with the fragment key alone.
    const stranger = testEnvironment(sim, { KORVELLA_EMAIL: undefined, KORVELLA_PASSWORD: undefined,
      KORVELLA_CONFIG_DIR: path.join(tempFolder("korvella-stranger-"), "config") });
    const read = await runToEnd(stranger, KORVELLA, ["--json", "share", "link", "read", "--", link.token], link.fragmentKey);
    assert.equal(read.status, 0, read.stderr);
    assert.deepEqual(JSON.parse(read.stdout).map((row) => row.title), ["Launch plan"]);

    const second = await value("create_task_share_link", { task_id: task.id, expires_at: "2031-01-01T00:00:00Z", confirm: true });
    assert.notEqual(second.fragmentKey, link.fragmentKey);
    assert.ok(second.url.startsWith("https://app.korvella.example/share#t="), second.url);

    const listedText = (await call("list_task_share_links", { task_id: task.id })).text;
    for (const secret of [link.token, link.fragmentKey, second.token, second.fragmentKey]) {
      assert.ok(!listedText.includes(secret), "a listing carries neither token nor fragment key");
    }
    const listed = JSON.parse(listedText);
    assert.deepEqual([listed.taskId, listed.count], [task.id, 2]);
    const first = listed.links.find((l) => l.id === link.linkId);
    assert.deepEqual(first, { createdAt: first.createdAt, expiresAt: null, id: link.linkId, maxViews: 3,
      resourceId: task.id, revoked: false, viewCount: 1 });

    await clearRequests();
    assert.deepEqual(await value("revoke_task_share_link", { link_id: link.linkId, confirm: true }),
      { linkId: link.linkId, revoked: true });
    assert.deepEqual(await writes(), [`DELETE /api/sharing/links/${link.linkId}`]);
    const after = await value("list_task_share_links", { task_id: task.id });
    assert.equal(after.links.find((l) => l.id === link.linkId).revoked, true);
    assert.equal(after.links.find((l) => l.id === second.linkId).revoked, false);
    const gone = await runToEnd(stranger, KORVELLA, ["--json", "share", "link", "read", "--", link.token], link.fragmentKey);
    assert.deepEqual(JSON.parse(gone.stdout), { found: false });
    assert.equal(await failure("revoke_task_share_link", { link_id: "no-such-link", confirm: true }).then((t) =>
      t.startsWith("revoke_task_share_link failed: api error 404: ")), true);
    await server.close();
  });

  test("hostile origins and ids that are not one path segment are refused before any request", async () => {
    await shareTask(EMAIL, task.id, [{ email: IVAN, role: "viewer" }]);
    await clearRequests();
    const origins = ["http://app.korvella.example", "https://app.korvella.example/a?x=1", "javascript:alert(1)//",
      "https://ada@app.korvella.example", "https://app.korvella.example?x=1", "https://app.korvella.example/a#k",
      "https://app.korvella.example/a b", "https://", "https://app.korvella.example:99999", "file:///etc"];
    for (const origin of origins) {
      const shown = origin.replace(/\/+$/, "");
      for (const confirm of [false, true]) {
        assert.equal(await failure("create_task_share_link", { task_id: task.id, origin, confirm }),
          `create_task_share_link failed: ${BAD_ORIGIN(shown)}`, origin);
        assert.equal(await failure("create_task_share_invite",
          { task_id: task.id, invitee_email: IVAN, role: "viewer", origin, confirm }),
          `create_task_share_invite failed: ${BAD_ORIGIN(shown)}`, origin);
      }
    }
    // Plain http stays on this machine's loopback only.
    const local = await preview("create_task_share_link", { task_id: task.id, origin: "http://127.0.0.1:5173/" },
      "create_share_link");
    assert.equal(local.taskId, task.id);

    const dotted = [
      ["create_task_share_link", { task_id: ".." }],
      ["list_task_share_links", { task_id: "." }],
      ["revoke_task_share_link", { link_id: "..", confirm: true }],
      ["create_task_share_invite", { task_id: ".", invitee_email: IVAN, role: "viewer" }],
      ["seal_claimed_share_invite", { invite_id: "..", confirm: true }],
      ["block_share_sender", { grant_id: "." }],
      ["unblock_share_sender", { block_id: "..", confirm: true }],
      ["list_resource_members", { resource_kind: "task", resource_id: ".." }],
    ];
    for (const [name, args] of dotted) {
      const id = Object.entries(args).find(([k]) => k.endsWith("_id"))[1];
      assert.equal(await failure(name, args),
        `${name} failed: configuration error: "${id}" cannot stand as a segment of a request path`);
    }
    assert.deepEqual(await apiRequests(), [], "nothing was sent for any of them");
    await server.close();
  });

  test("an invitation is filed with a claim address, claimed by the invitee, and sealed to the claimer", async () => {
    await clearRequests();
    const asked = { task_id: task.id, invitee_email: `  ${IVAN} `, role: " Editor ", expires_at: "soon" };
    assert.deepEqual(await preview("create_task_share_invite", asked, "create_invite"), {
      inviteeEmail: `  ${IVAN} `, role: "editor", taskId: task.id,
      note: "Creates a deferred-seal invite (no resource key is wrapped yet). After the invitee signs up + claims " +
        "it, finish it with seal_claimed_share_invite.",
    });
    assert.equal(await failure("create_task_share_invite", { ...asked, role: " Owner" }),
      "create_task_share_invite failed: configuration error: unknown role `owner` (use viewer | commenter | editor)");
    assert.deepEqual(await preview("seal_claimed_share_invite", { invite_id: "no-such-invite" }, "seal_invite"), {
      inviteId: "no-such-invite",
      note: "Seals the resource key + owner-signed role to the claimer's published key, granting them access.",
    });
    assert.deepEqual(await apiRequests(), [], "previews and a bad role send nothing");

    assert.equal(await failure("create_task_share_invite", { ...asked, invitee_email: " \t", confirm: true }),
      "create_task_share_invite failed: configuration error: an invitee email is required");
    assert.deepEqual(await writes(), []);

    // The expiry travels as given; the service judges it.
    assert.match(await failure("create_task_share_invite", { ...asked, confirm: true }),
      /^create_task_share_invite failed: api error 400: .*expiresAt/);
    // An origin of nothing but "/" gives the address relative to wherever it is opened.
    const created = await value("create_task_share_invite",
      { ...asked, expires_at: "2031-01-01T00:00:00Z", origin: "/", confirm: true });
    assert.deepEqual(Object.keys(created), ["created", "inviteId", "inviteeEmail", "role", "taskId", "token", "url"]);
    assert.deepEqual([created.created, created.inviteeEmail, created.role, created.taskId],
      [true, IVAN, "editor", task.id]);
    assert.equal(created.url, `/?invite=${created.token}`);
    const filed = (await apiRequests()).filter((r) => r.method === "POST").map((r) => [r.path, r.body]);
    assert.deepEqual(filed, [
      [`/api/sharing/tasks/${task.id}/invites`,
        JSON.stringify({ inviteeEmail: IVAN, canWrite: true, canComment: true, expiresAt: "soon" })],
      [`/api/sharing/tasks/${task.id}/invites`,
        JSON.stringify({ inviteeEmail: IVAN, canWrite: true, canComment: true, expiresAt: "2031-01-01T00:00:00Z" })],
    ]);

    // Not claimed yet: nothing to seal.
    assert.deepEqual(await value("list_claimed_share_invites"), { claimedInvites: [], count: 0 });
    const notClaimed = `seal_claimed_share_invite failed: refused: no claimed-but-unsealed invite ${created.inviteId} ` +
      "(run `share invite list`; the invitee must sign up + claim it first)";
    assert.equal(await failure("seal_claimed_share_invite", { invite_id: created.inviteId, confirm: true }), notClaimed);

    await asIvan(["share", "invite", "claim"], created.token + "\n");
    const claimed = await value("list_claimed_share_invites");
    assert.deepEqual(claimed, { count: 1, claimedInvites: [{ canComment: true, canWrite: true, claimedByUserId: ivan.userId,
      inviteId: created.inviteId, resourceId: task.id, role: "editor" }] });
    // Only the exact id names it.
    assert.equal(await failure("seal_claimed_share_invite", { invite_id: ` ${created.inviteId}`, confirm: true }),
      notClaimed.replace(created.inviteId, ` ${created.inviteId}`));

    await clearRequests();
    const sealed = await value("seal_claimed_share_invite", { invite_id: created.inviteId, confirm: true });
    assert.deepEqual(sealed, { inviteId: created.inviteId, keyEpoch: 0, memberUserId: ivan.userId,
      recipientKeyFingerprint: sealed.recipientKeyFingerprint, resourceId: task.id, role: "editor", sealed: true });
    assert.match(sealed.recipientKeyFingerprint, /\S/);
    const sealPath = `/api/sharing/invites/${created.inviteId}/seal`;
    assert.deepEqual(await writes(), [`POST ${sealPath}`]);
    // The service opened both with Ivan's secret: the task key, and a role Ada signed.
    const ledger = async (kind) =>
      (await sim.control("GET", `/blobs?kind=${kind}&path=${encodeURIComponent(sealPath)}`)).blobs;
    const [keyEntry] = await ledger("sealedKey");
    assert.deepEqual([keyEntry.opened, keyEntry.openedBy], [true, { key: "member", member: ivan.userId }]);
    const [roleEntry] = await ledger("sealedRole");
    assert.deepEqual([roleEntry.role, roleEntry.resourceId, roleEntry.signatureValid], ["editor", task.id, true]);
    // Ivan now opens the task with what was sealed to him.
    const got = JSON.parse(await asIvan(["--json", "task", "get", task.id]));
    assert.equal(got.title, "Launch plan");

    assert.deepEqual(await value("list_claimed_share_invites"), { claimedInvites: [], count: 0 });
    assert.equal(await failure("seal_claimed_share_invite", { invite_id: created.inviteId, confirm: true }), notClaimed);

    // A private task has no key of its own: its invitation can be filed and claimed, never sealed.
    const [plain] = (await sim.control("POST", "/tasks", {
      email: EMAIL, tasks: [{ projectId: ada.inboxProjectId, content: { title: "Private" } }],
    })).tasks;
    const unkeyed = await value("create_task_share_invite",
      { task_id: plain.id, invitee_email: IVAN, role: "viewer", confirm: true });
    await asIvan(["share", "invite", "claim"], unkeyed.token);
    await clearRequests();
    assert.equal(await failure("seal_claimed_share_invite", { invite_id: unkeyed.inviteId, confirm: true }),
      "seal_claimed_share_invite failed: refused: could not recover this resource's key (owner door); refusing " +
      "to seal the invite");
    assert.deepEqual(await writes(), []);
    assert.equal((await value("list_claimed_share_invites")).count, 1, "it stays claimed, to be sealed later");
    await server.close();
  });

  test("a sender is blocked by an incoming grant id, listed by block id only, and unblocked", async () => {
    assert.deepEqual(await value("list_share_blocks"), { blocks: [], count: 0 });
    const [theirs] = (await sim.control("POST", "/tasks", {
      email: IVAN, tasks: [{ projectId: ivan.inboxProjectId, keyMode: "own", content: { title: "Unwanted" } }],
    })).tasks;
    const [grant] = (await shareTask(IVAN, theirs.id, [{ email: EMAIL, role: "viewer", status: "pending" }])).grants;

    await clearRequests();
    assert.deepEqual(await preview("block_share_sender", { grant_id: "no-such-grant" }, "block_grant_sender"),
      { grantId: "no-such-grant", note: "Declines this incoming share and blocks its sender from sharing with you again." });
    assert.deepEqual(await preview("unblock_share_sender", { block_id: "no-such-block", confirm: null }, "unblock_share_sender"),
      { blockId: "no-such-block", note: "Lifts this block; that sender can share with you again." });
    assert.deepEqual(await apiRequests(), []);

    assert.deepEqual(await value("block_share_sender", { grant_id: grant.id, confirm: true }),
      { blocked: true, grantId: grant.id });
    const [blockRequest] = await apiRequests();
    assert.deepEqual([blockRequest.method, blockRequest.path, blockRequest.body],
      ["POST", `/api/sharing/grants/${grant.id}/block`, "{}"]);
    const listed = await value("list_share_blocks");
    assert.equal(listed.count, 1);
    const [block] = listed.blocks;
    assert.deepEqual(Object.keys(block), ["createdAt", "id"]);
    assert.ok(!JSON.stringify(listed).includes(ivan.userId) && !JSON.stringify(listed).includes(IVAN));
    // The sender's next share is refused by the service, until the block is lifted.
    const [calendar] = (await sim.control("POST", "/calendars", { email: IVAN, calendars: [{ name: "Work" }] })).calendars;
    const refused = await runToEnd(ivanEnv, KORVELLA, ["share", "calendar", calendar.id, EMAIL]);
    assert.equal(refused.status, 1);
    assert.match(refused.stderr, /^korvella: api error 403: /);

    assert.deepEqual(await value("unblock_share_sender", { block_id: block.id, confirm: true }),
      { id: block.id, unblocked: true });
    assert.deepEqual(await value("list_share_blocks"), { blocks: [], count: 0 });
    await asIvan(["share", "calendar", calendar.id, EMAIL]);
    assert.match(await failure("unblock_share_sender", { block_id: block.id, confirm: true }),
      /^unblock_share_sender failed: api error 404: /);
    await server.close();
  });
});
