// The account, agent and agent-token tools as an MCP host calls them through
// the official SDK client, against the simulator: previews that send nothing,
// applied changes as the service then holds them, the agent secrets kept in
// this device's credential store and never in an answer, and the refusals of a
// session that runs as an agent.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createPrivateKey, createPublicKey } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import { EMAIL, connect, installAgent, killLeftovers, startSimulator, testEnvironment } from "./harness.mjs";

const KEY_SERVICE = "korvella-cli-agent";
const TOKEN_SERVICE = "korvella-cli-agent-token";
const HINT = "Re-call this tool with confirm=true to apply the change.";
const refusal = (tool) =>
  `${tool} is refused: this MCP session is running AS AN AGENT. An agent must never create, rename, retire, ` +
  "delete, or re-token a principal \u2014 its own or another's. Run the matching `korvella agent \u2026` command " +
  "as the account owner instead.";

// One entry of the file credential store, or null when there is none.
function credential(env, service, user) {
  const name = spawnSync("/usr/bin/python3", ["-c",
    "import hashlib,sys; print(hashlib.blake2b(sys.argv[1].encode()+b'\\0'+sys.argv[2].encode(), digest_size=16).hexdigest())",
    service, user], { encoding: "utf8" }).stdout.trim();
  const file = path.join(env.KORVELLA_CONFIG_DIR, "credentials", `entry-${name}`);
  return existsSync(file) ? readFileSync(file, "utf8") : null;
}

// The public half of a raw 32-byte secret (X25519 secret or Ed25519 seed), base64.
function publicOf(kind, secret) {
  const prefix = kind === "x25519" ? "302e020100300506032b656e04220420" : "302e020100300506032b657004220420";
  const key = createPrivateKey({ key: Buffer.concat([Buffer.from(prefix, "hex"), secret]), format: "der", type: "pkcs8" });
  return Buffer.from(createPublicKey(key).export({ format: "jwk" }).x, "base64url").toString("base64");
}

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

// A connected server and the calls the tests make through it.
async function open(env) {
  const server = await connect(env);
  const call = async (name, args) => {
    const result = await server.client.callTool({ name, arguments: args });
    assert.equal(result.content.length, 1);
    return { isError: result.isError, text: result.content[0].text };
  };
  const value = async (name, args) => {
    const { isError, text } = await call(name, args);
    assert.equal(isError, false, `${name}: ${text}`);
    return JSON.parse(text);
  };
  const preview = async (name, args, action = name) => {
    const answer = await value(name, args);
    assert.deepEqual(answer, { action, applied: false, dryRun: true, hint: HINT, preview: answer.preview });
    return answer.preview;
  };
  const failure = async (name, args) => {
    const { isError, text } = await call(name, args);
    assert.equal(isError, true, `${name} should fail: ${text}`);
    return text;
  };
  return { server, call, value, preview, failure };
}

// Every request that could change something (logins aside), as "METHOD /path".
async function writes() {
  return (await sim.requests())
    .filter((r) => r.method !== "GET" && !r.path.startsWith("/api/auth/"))
    .map((r) => `${r.method} ${r.path}`);
}
const bodyOf = (request) => JSON.parse(Buffer.from(request.bodyBase64, "base64").toString("utf8"));
const clearRequests = () => sim.control("DELETE", "/requests");

describe("the account tools", () => {
  let env;
  let t;
  beforeEach(async () => {
    await sim.reset();
    await sim.createAccount();
    env = testEnvironment(sim);
    t = await open(env);
  });

  test("the plan passes the quotas on without the remaining bytes", async () => {
    await sim.control("PUT", "/plan", {
      email: EMAIL, tier: "ProAi", limits: { activeTasks: 50, projects: null, habits: 3, attachments: null },
    });
    assert.deepEqual(await t.value("get_account_plan"), {
      activeTasks: { limit: 50, remaining: 50, unlimited: false, used: 0 },
      attachments: { limitBytes: null, unlimited: true, usedBytes: 0 },
      habits: { limit: 3, remaining: 3, unlimited: false, used: 0 },
      projects: { limit: null, remaining: null, unlimited: true, used: 0 },
      tier: "ProAi",
    });
    await sim.addFault("/api/account/plan", { status: 503, body: "plans are resting" });
    assert.equal(await t.failure("get_account_plan"), "get_account_plan failed: api error 503: plans are resting");
  });

  test("the display name: checked and previewed without a request, trimmed when applied", async () => {
    await clearRequests();
    assert.deepEqual(await t.preview("set_account_display_name", { display_name: "  Ann \u00a0" }, "set_display_name"),
      { displayName: "Ann" });
    const clearing = { displayName: null, note: "clears the chosen name; collaborators then see the email-derived one" };
    assert.deepEqual(await t.preview("set_account_display_name", { clear: true }, "set_display_name"), clearing);
    assert.deepEqual(await t.preview("set_account_display_name", { clear: true, display_name: " \t", confirm: false },
      "set_display_name"), clearing);
    for (const args of [{ display_name: "Ann", clear: true }, { display_name: "Ann", clear: true, confirm: true }]) {
      assert.equal(await t.failure("set_account_display_name", args), "pass either display_name OR clear=true, not both");
    }
    const needsName = "set_account_display_name needs a non-empty display_name, or clear=true to unset it";
    for (const args of [{}, { display_name: "   ", confirm: true }, { clear: false, display_name: "" }]) {
      assert.equal(await t.failure("set_account_display_name", args), needsName);
    }
    assert.deepEqual(await sim.requests(), [], "no check and no preview asks the service");

    assert.deepEqual(await t.value("set_account_display_name", { display_name: "  Ann Lee ", confirm: true }), {
      displayName: "Ann Lee", effectiveDisplayName: "Ann Lee", email: EMAIL, inboundSharePolicy: "Anyone",
    });
    const cleared = await t.value("set_account_display_name", { clear: true, display_name: " ", confirm: true });
    assert.deepEqual([cleared.displayName, cleared.effectiveDisplayName], [null, "ada"]);
    const puts = await sim.requests("/api/account/profile");
    assert.deepEqual(puts.map(bodyOf), [{ displayName: "Ann Lee" }, { displayName: null }]);
    assert.equal((await t.value("get_account_profile")).displayName, null);
  });

  test("the inbound-share policy: spellings mapped, unknown ones echoed, nothing sent before confirm", async () => {
    await clearRequests();
    for (const [given, wire] of [["ANYONE", "Anyone"], [" Known Contacts Only ", "KnownContactsOnly"],
      ["KNOWN_CONTACTS_ONLY", "KnownContactsOnly"]]) {
      assert.deepEqual(await t.preview("set_inbound_share_policy", { policy: given }), { policy: wire });
    }
    for (const [given, echoed] of [["known-contacts-only", "known-contacts-only"], [" Nobody", "nobody"], ["  ", ""]]) {
      assert.equal(await t.failure("set_inbound_share_policy", { policy: given, confirm: true }),
        `unknown inbound share policy \`${echoed}\` (use Anyone | KnownContactsOnly)`);
    }
    assert.deepEqual(await sim.requests(), []);

    const profile = await t.value("set_inbound_share_policy", { policy: "knowncontactsonly", confirm: true });
    assert.equal(profile.inboundSharePolicy, "KnownContactsOnly");
    assert.deepEqual((await sim.requests("/api/account/inbound-share-policy")).map(bodyOf), [{ policy: "KnownContactsOnly" }]);
    await sim.addFault("/api/account/inbound-share-policy", { status: 500, body: "no" });
    assert.equal(await t.failure("set_inbound_share_policy", { policy: "anyone", confirm: true }),
      "set_inbound_share_policy failed: api error 500: no");
    assert.equal((await t.value("get_account_profile")).inboundSharePolicy, "KnownContactsOnly");
  });
});

describe("the agent and agent-token tools", () => {
  let env;
  let t;
  beforeEach(async () => {
    await sim.reset();
    await sim.createAccount();
    env = testEnvironment(sim);
    t = await open(env);
  });
  const user = (id) => `${EMAIL}#${id}`;

  test("an agent made here: sealed name, keys kept on this device, renamed, given tokens, revoked, deleted", async () => {
    await clearRequests();
    assert.deepEqual(await t.preview("create_agent", { name: "  Scout  " }), {
      access: "scoped", name: "Scout",
      note: "Creates a scoped agent plus a device-local keypair in this machine's OS keychain. It can read nothing until you share something with it.",
    });
    assert.equal(await t.failure("create_agent", { name: " \n ", confirm: true }), "create_agent needs a non-empty name");
    assert.deepEqual(await sim.requests(), []);

    const made = await t.value("create_agent", { name: "  Scout  ", confirm: true });
    assert.deepEqual(Object.keys(made), ["createdAt", "ed25519PublicKey", "id", "name", "revokedAt", "x25519PublicKey"]);
    assert.deepEqual([made.name, made.revokedAt, made.id[14]], ["Scout", null, "7"]);
    assert.deepEqual(await writes(), ["POST /api/agents"]);
    const [sealed] = await sim.control("GET", `/blobs?binding=${encodeURIComponent(`agent:${made.id}`)}`).then((b) => b.blobs);
    assert.ok(sealed.opened && sealed.asExpected, JSON.stringify(sealed));
    assert.deepEqual(sealed.openedBy, { key: "account", account: EMAIL });
    assert.equal(sealed.plaintext, '{"name":"Scout"}');
    const bundle = JSON.parse(credential(env, KEY_SERVICE, user(made.id)));
    assert.deepEqual(Object.keys(bundle).sort(), ["ed25519Sk", "x25519Sk"]);
    assert.equal(publicOf("x25519", Buffer.from(bundle.x25519Sk, "base64")), made.x25519PublicKey);
    assert.equal(publicOf("ed25519", Buffer.from(bundle.ed25519Sk, "base64")), made.ed25519PublicKey);
    for (const secret of ["Scout", bundle.x25519Sk, bundle.ed25519Sk]) {
      assert.equal((await sim.control("POST", "/plaintext", { text: secret })).found, false, `${secret} was sent`);
    }

    // Rename: looked up among all agents, ids compared exactly.
    await clearRequests();
    assert.deepEqual(await t.preview("rename_agent", { id: made.id, name: " Ranger " }),
      { currentName: "Scout", id: made.id, proposedName: "Ranger" });
    for (const id of ["nobody", made.id.toUpperCase()]) {
      for (const confirm of [false, true]) {
        assert.equal(await t.failure("rename_agent", { id, name: "Ranger", confirm }),
          `rename_agent failed: refused: no agent ${id} you own (run \`korvella agent list\`)`);
      }
    }
    assert.equal(await t.failure("rename_agent", { id: made.id, name: "\t" }), "rename_agent needs a non-empty name");
    assert.deepEqual(await writes(), []);
    const renamed = await t.value("rename_agent", { id: made.id, name: " Ranger ", confirm: true });
    assert.deepEqual([renamed.id, renamed.name, renamed.x25519PublicKey], [made.id, "Ranger", made.x25519PublicKey]);
    assert.deepEqual(await writes(), [`POST /api/agents/${made.id}/reseal`]);
    assert.equal((await sim.control("GET", `/blobs?binding=${encodeURIComponent(`agent:${made.id}`)}`)).blobs.at(-1).plaintext,
      '{"name":"Ranger"}');

    // Tokens: the secret goes into this device's store and nowhere else.
    assert.deepEqual(await t.value("list_agent_tokens", { id: made.id }), { agentId: made.id, count: 0, tokens: [] });
    await clearRequests();
    assert.deepEqual(await t.preview("issue_agent_token", { id: made.id }), {
      agentId: made.id,
      note: "Issues a new credential for this agent, stored in this device's OS keychain. The secret is never returned.",
    });
    assert.deepEqual(await writes(), []);
    assert.equal(credential(env, TOKEN_SERVICE, user(made.id)), null);
    const answers = [];
    const first = await t.call("issue_agent_token", { id: made.id, confirm: true });
    const firstSecret = credential(env, TOKEN_SERVICE, user(made.id));
    const second = await t.call("issue_agent_token", { id: made.id, confirm: true });
    const secondSecret = credential(env, TOKEN_SERVICE, user(made.id));
    for (const answer of [first, second]) {
      assert.equal(answer.isError, false, answer.text);
      const issued = JSON.parse(answer.text);
      assert.deepEqual(issued, { agentId: made.id, createdAt: issued.createdAt, id: issued.id, storedLocally: true });
      answers.push(issued);
    }
    assert.ok(firstSecret && secondSecret && firstSecret !== secondSecret, "the second issue replaced the stored token");
    const listed = await t.value("list_agent_tokens", { id: made.id, confirm: true });
    assert.deepEqual(listed, { agentId: made.id, count: 2,
      tokens: answers.map((a) => ({ createdAt: a.createdAt, id: a.id })) });
    for (const text of [first.text, second.text, JSON.stringify(listed)]) {
      assert.ok(!text.includes(firstSecret) && !text.includes(secondSecret), "a token secret reached an answer");
    }

    // The key and token made through the tools let an agent session start on this device.
    const asAgent = await open(testEnvironment(sim, {
      KORVELLA_CONFIG_DIR: env.KORVELLA_CONFIG_DIR, KORVELLA_PASSWORD: undefined, KORVELLA_AGENT_PROFILE: made.id,
    }));
    assert.equal(await asAgent.failure("issue_agent_token", { id: made.id, confirm: true }), refusal("issue_agent_token"));
    await asAgent.server.close();

    // Revoking the first token still clears the one this device holds (the second's).
    await clearRequests();
    assert.deepEqual(await t.preview("revoke_agent_token", { agent_id: made.id, token_id: answers[0].id }),
      { agentId: made.id, tokenId: answers[0].id });
    assert.deepEqual(await writes(), []);
    assert.deepEqual(await t.value("revoke_agent_token", { agent_id: made.id, token_id: answers[0].id, confirm: true }),
      { agentId: made.id, id: answers[0].id, revoked: true });
    assert.equal(credential(env, TOKEN_SERVICE, user(made.id)), null);
    assert.deepEqual((await sim.control("GET", `/agents/${made.id}`)).tokens,
      [{ id: answers[0].id, revoked: true }, { id: answers[1].id, revoked: false }]);
    // Nothing stored here any more: the answer is the same.
    assert.deepEqual(await t.value("revoke_agent_token", { agent_id: made.id, token_id: answers[1].id, confirm: true }),
      { agentId: made.id, id: answers[1].id, revoked: true });
    assert.match(await t.failure("revoke_agent_token", { agent_id: made.id, token_id: "no-such-token", confirm: true }),
      /^revoke_agent_token failed: api error 404: /);

    // Revoke: previewed for any id without a request; applied, the key goes and the token stays.
    await t.value("issue_agent_token", { id: made.id, confirm: true });
    await clearRequests();
    assert.deepEqual(await t.preview("revoke_agent", { id: "not-an-agent" }), {
      id: "not-an-agent",
      note: "Retires the agent (kill switch): later slices reject its API token and refuse to seal new grants to it. One-way.",
    });
    assert.deepEqual(await sim.requests(), []);
    const revoked = await t.value("revoke_agent", { id: made.id, confirm: true });
    assert.deepEqual([revoked.id, revoked.name, typeof revoked.revokedAt], [made.id, "Ranger", "string"]);
    assert.equal(credential(env, KEY_SERVICE, user(made.id)), null);
    assert.notEqual(credential(env, TOKEN_SERVICE, user(made.id)), null);
    assert.deepEqual((await t.value("list_agents")).count, 0);
    // A revoked agent is still renamed like an active one.
    assert.equal((await t.value("rename_agent", { id: made.id, name: "Retired", confirm: true })).name, "Retired");

    // Delete: both entries go.
    await clearRequests();
    assert.deepEqual(await t.preview("delete_agent", { id: made.id }),
      { id: made.id, note: "Permanently deletes the agent principal row." });
    assert.deepEqual(await sim.requests(), []);
    assert.deepEqual(await t.value("delete_agent", { id: made.id, confirm: true }), { deleted: true, id: made.id });
    assert.deepEqual(await writes(), [`DELETE /api/agents/${made.id}`]);
    assert.equal(credential(env, TOKEN_SERVICE, user(made.id)), null);
    assert.deepEqual(await t.value("list_agents", { include_revoked: true }), { agents: [], count: 0 });
    assert.match(await t.failure("delete_agent", { id: made.id, confirm: true }), /^delete_agent failed: api error 404: /);
  });

  test("a store that cannot be written: the agent and the token stay on the service, the texts say what to do", async () => {
    await t.server.close();
    const broken = await open(testEnvironment(sim, { KORVELLA_CREDENTIAL_STORE: "none" }));
    const text = await broken.failure("create_agent", { name: "Orphan", confirm: true });
    const [agent] = (await broken.value("list_agents")).agents;
    assert.equal(agent.name, "Orphan");
    assert.match(text, new RegExp(`^create_agent created agent ${agent.id} but could not store its private key on this device ` +
      "\\(configuration error: agent key storage failed: .+\\); delete it with delete_agent and retry$"));

    const issued = await broken.failure("issue_agent_token", { id: agent.id, confirm: true });
    const [token] = (await sim.control("GET", `/agents/${agent.id}`)).tokens;
    assert.equal(token.revoked, false);
    assert.match(issued, new RegExp(`^issue_agent_token issued token ${token.id} but could not store it on this device ` +
      "\\(configuration error: .+\\); revoke it with revoke_agent_token$"));
    // Removing entries from a store that is not there is not an error.
    assert.deepEqual(await broken.value("revoke_agent_token", { agent_id: agent.id, token_id: token.id, confirm: true }),
      { agentId: agent.id, id: token.id, revoked: true });
    assert.equal((await broken.value("delete_agent", { id: agent.id, confirm: true })).deleted, true);
  });

  test("a session running as an agent is refused every principal change and sends nothing", async () => {
    await t.server.close();
    const made = await sim.createAgent({ name: "Helper" });
    const agentEnv = testEnvironment(sim, { KORVELLA_PASSWORD: undefined, KORVELLA_AGENT_PROFILE: made.agent.id });
    installAgent(agentEnv, made);
    const agent = await open(agentEnv);
    await clearRequests();
    const id = made.agent.id;
    const calls = [
      ["create_agent", { name: "Clone" }], ["rename_agent", { id, name: "Boss" }], ["revoke_agent", { id }],
      ["delete_agent", { id }], ["issue_agent_token", { id }], ["revoke_agent_token", { agent_id: id, token_id: "t" }],
    ];
    for (const [tool, args] of calls) {
      for (const confirm of [undefined, false, true]) {
        assert.equal(await agent.failure(tool, { ...args, confirm }), refusal(tool), `${tool} confirm=${confirm}`);
      }
    }
    // The name check comes first, as it needs no session.
    assert.equal(await agent.failure("create_agent", { name: "  ", confirm: true }), "create_agent needs a non-empty name");
    assert.deepEqual(await sim.requests(), []);
    // Reads are not refused here: the service answers them as it sees fit.
    assert.doesNotMatch(await agent.call("list_agent_tokens", { id }).then((r) => r.text), /is refused/);
    assert.ok(credential(agentEnv, KEY_SERVICE, `${EMAIL}#${id}`), "the agent's own key is untouched");
  });
});
