// korvella-mcp as an MCP host meets it through the official SDK client:
// initialization, the tool list and its schemas, and tool calls against the
// service simulator.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import Ajv2020 from "ajv/dist/2020.js";

import { EMAIL, connect, killLeftovers, startLines, startSimulator, testEnvironment } from "./harness.mjs";

const SNAPSHOTS = path.join(path.dirname(fileURLToPath(import.meta.url)), "snapshots");

// Every object's keys in ascending order, as the server writes them.
function sortedKeys(value) {
  if (Array.isArray(value)) return value.map(sortedKeys);
  if (value === null || typeof value !== "object") return value;
  return Object.fromEntries(Object.keys(value).sort().map((k) => [k, sortedKeys(value[k])]));
}

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

describe("korvella-mcp for the account", () => {
  let server;
  let agents;
  beforeEach(async () => {
    await sim.reset();
    await sim.createAccount();
    agents = {
      named: await sim.createAgent({ name: "Research bot" }),
      unnamed: await sim.createAgent({}),
      revoked: await sim.createAgent({ name: "Old bot", revoked: true }),
    };
    server = await connect(testEnvironment(sim));
  });

  test("initializes with the tools capability, the instructions and its two start lines", async () => {
    const { client } = server;
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.deepEqual(Object.keys(client.getServerVersion()).sort(), ["name", "version"]);
    const instructions = client.getInstructions();
    assert.equal(Buffer.byteLength(instructions, "utf8"), 1467);
    assert.match(instructions, /^Korvella \(zero-knowledge personal tasks\/habits\/calendar\)\. /);
    const stderr = server.stderr();
    assert.match(stderr, startLines.account(sim.url));
    assert.ok(stderr.endsWith(startLines.unlocked), stderr);
    assert.equal(await server.close(), 0);
    assert.equal(server.stderr(), stderr, "nothing more on standard error after the handshake");
  });

  test("lists its tools sorted by name, each with a valid JSON Schema 2020-12", async () => {
    const { tools } = await server.client.listTools();
    const names = tools.map((t) => t.name);
    assert.deepEqual(names, [...names].sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1)));
    assert.ok(names.includes("get_account_profile") && names.includes("list_agents"));
    // The whole catalogue, and no snapshot left over from a tool that is gone.
    assert.equal(names.length, 96);
    if (process.env.UPDATE_SNAPSHOTS !== "1") {
      const snapshots = readdirSync(SNAPSHOTS).filter((f) => f.endsWith(".json")).map((f) => f.slice(0, -5));
      assert.deepEqual(snapshots.sort(), [...names].sort());
    }
    const ajv = new Ajv2020({ strict: true, validateFormats: false });
    for (const tool of tools) {
      assert.deepEqual(Object.keys(tool).sort(), ["description", "inputSchema", "name"], tool.name);
      assert.ok(ajv.validateSchema(tool.inputSchema), `${tool.name}: ${ajv.errorsText(ajv.errors)}`);
      ajv.compile(tool.inputSchema);  // every reference resolves
      if (tool.inputSchema.title) {
        assert.equal(tool.inputSchema.$schema, "https://json-schema.org/draft/2020-12/schema");
      } else {
        assert.deepEqual(tool.inputSchema, { properties: {}, type: "object" });
      }
      const snapshot = path.join(SNAPSHOTS, `${tool.name}.json`);
      const written = JSON.stringify(sortedKeys(tool), null, 2) + "\n";
      if (process.env.UPDATE_SNAPSHOTS === "1") {
        mkdirSync(SNAPSHOTS, { recursive: true });
        writeFileSync(snapshot, written);
      }
      assert.ok(existsSync(snapshot), `no snapshot for ${tool.name} (UPDATE_SNAPSHOTS=1 writes it)`);
      assert.equal(written, readFileSync(snapshot, "utf8"), `${tool.name} differs from its snapshot`);
    }
    // The schema accepts what the reader accepts.
    const listAgents = ajv.compile(tools.find((t) => t.name === "list_agents").inputSchema);
    assert.ok(listAgents({}) && listAgents({ include_revoked: null }) && listAgents({ include_revoked: true, x: 1 }));
    assert.ok(!listAgents({ include_revoked: "yes" }));
    await server.close();
  });

  test("reads the profile from the service", async () => {
    const result = await server.client.callTool({ name: "get_account_profile", arguments: { ignored: [1] } });
    assert.equal(result.isError, false);
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, "text");
    assert.equal(result.content[0].text, JSON.stringify({
      displayName: null, effectiveDisplayName: "ada", email: EMAIL, inboundSharePolicy: "Anyone",
    }, null, 2));
    await server.close();
  });

  test("lists the agents with their names opened on this device", async () => {
    const active = JSON.parse((await server.client.callTool({ name: "list_agents" })).content[0].text);
    assert.equal(active.count, 2);
    assert.deepEqual(active.agents.map((a) => [a.id, a.name]),
      [[agents.named.agent.id, "Research bot"], [agents.unnamed.agent.id, "Untitled"]]);
    assert.deepEqual(Object.keys(active.agents[0]),
      ["createdAt", "ed25519PublicKey", "id", "name", "revokedAt", "x25519PublicKey"]);
    const all = JSON.parse((await server.client.callTool(
      { name: "list_agents", arguments: { include_revoked: true } })).content[0].text);
    assert.equal(all.count, 3);
    assert.equal(all.agents[2].name, "Old bot");
    assert.ok(all.agents[2].revokedAt);
    const queries = (await sim.requests("/api/agents")).map((r) => r.target);
    assert.deepEqual(queries, ["/api/agents", "/api/agents?includeRevoked=true"]);
    await server.close();
  });

  test("answers unknown tools and unreadable arguments with protocol errors", async () => {
    const { client } = server;
    await assert.rejects(client.callTool({ name: "List_agents" }), { code: -32602, message: /tool not found/ });
    await assert.rejects(client.callTool({ name: "list_agents", arguments: { include_revoked: "yes" } }), {
      code: -32602,
      message: /failed to deserialize parameters: invalid type: string "yes", expected a boolean$/,
    });
    await assert.rejects(client.callTool({ name: "list_agents", arguments: { include_revoked: 1 } }), {
      code: -32602,
      message: /failed to deserialize parameters: invalid type: integer `1`, expected a boolean$/,
    });
    assert.deepEqual(await sim.requests("/api/agents"), [], "an argument error sends nothing");
    await server.close();
  });

  test("a failure of the service is a tool result marked as an error", async () => {
    await sim.addFault("/api/account/profile", { status: 500, body: "the profile store is down" });
    const result = await server.client.callTool({ name: "get_account_profile" });
    assert.equal(result.isError, true);
    assert.deepEqual(result.content,
      [{ type: "text", text: "get_account_profile failed: api error 500: the profile store is down" }]);
    await server.close();
  });

  test("answers many calls in flight, each once", async () => {
    const calls = [];
    for (let i = 0; i < 60; i++) {
      calls.push(server.client.callTool(i % 2 ? { name: "list_agents" } : { name: "get_account_profile" }));
    }
    const results = await Promise.all(calls);
    for (const [i, result] of results.entries()) {
      assert.equal(result.isError, false);
      const value = JSON.parse(result.content[0].text);
      assert.ok(i % 2 ? value.count === 2 : value.email === EMAIL);
    }
    assert.equal(await server.close(), 0);
  });
});
