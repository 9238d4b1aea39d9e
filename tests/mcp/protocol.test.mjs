// The connection as the SDK's stdio transport and a bare line writer see it:
// the handshake and its versions, task-augmented calls, output framing.
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

import {
  EMAIL, KORVELLA, KORVELLA_MCP, initializeMessage, killLeftovers, spawnRaw, startLines, startSimulator,
  testEnvironment,
} from "./harness.mjs";

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);
beforeEach(async () => {
  await sim.reset();
  await sim.createAccount();
});

// The SDK's own stdio transport, sending messages it is handed unchanged.
async function openTransport(env) {
  const transport = new StdioClientTransport({ command: KORVELLA_MCP, env, stderr: "pipe" });
  const received = [];
  const waiting = [];
  transport.onmessage = (message) => {
    received.push(message);
    for (const w of waiting.splice(0)) w();
  };
  await transport.start();
  return {
    send: (message) => transport.send(message),
    async next() {
      while (received.length === 0) await new Promise((resolve) => waiting.push(resolve));
      return received.shift();
    },
    close: () => transport.close(),
  };
}

describe("the handshake", () => {
  for (const [asked, answered] of [["2024-11-05", "2024-11-05"], ["2025-06-18", "2025-06-18"],
    ["2025-11-25", "2025-11-25"], ["2026-02-01", "2025-11-25"]]) {
    test(`answers a client asking ${asked} with ${answered}, after pings`, async () => {
      const t = await openTransport(testEnvironment(sim));
      await t.send({ jsonrpc: "2.0", id: "p1", method: "ping" });
      assert.deepEqual(await t.next(), { jsonrpc: "2.0", id: "p1", result: {} });
      await t.send(initializeMessage(1, asked));
      const answer = await t.next();
      assert.equal(answer.id, 1);
      assert.equal(answer.result.protocolVersion, answered);
      // A later initialize is an ordinary request and says our version.
      await t.send(initializeMessage(2, "2024-11-05"));
      assert.equal((await t.next()).result.protocolVersion, "2025-11-25");
      await t.close();
    });
  }

  test("a first request that is not initialize ends the server without an answer", async () => {
    for (const [program, args, line] of [
      [KORVELLA_MCP, [], 'Error: Serve("expect initialized request, but received: request \\"tools/list\\"")\n'],
      [KORVELLA, ["mcp"], 'korvella: expect initialized request, but received: request "tools/list"\n'],
    ]) {
      const raw = spawnRaw(testEnvironment(sim), { program, args });
      raw.send({ jsonrpc: "2.0", id: 1, method: "tools/list" });
      assert.equal(await raw.exited, 1);
      assert.deepEqual(raw.lines(), []);
      assert.ok(raw.stderr().endsWith(startLines.unlocked + line), raw.stderr());
    }
  });

  test("input closed before initialize is reported with exit code 1", async () => {
    const raw = spawnRaw(testEnvironment(sim));
    raw.end();
    assert.equal(await raw.exited, 1);
    assert.ok(raw.stderr().endsWith(startLines.unlocked + 'Error: Serve("connection closed: initialize request")\n'));
    assert.equal(raw.lines().length, 0);
  });

  test("an unparsable line before initialize is answered and the handshake goes on", async () => {
    const raw = spawnRaw(testEnvironment(sim));
    raw.send("{ this is not json");
    raw.send(initializeMessage(1));
    const [parseError, initialized] = await raw.read(2);
    assert.deepEqual(parseError, { jsonrpc: "2.0", id: null, error: { code: -32700, message: "Parse error" } });
    assert.equal(initialized.result.protocolVersion, "2025-11-25");
    raw.end();
    assert.equal(await raw.exited, 0);
  });
});

describe("after the handshake", () => {
  test("task-augmented calls are refused, a registered tool with -32602, an unknown one with -32603", async () => {
    const t = await openTransport(testEnvironment(sim));
    await t.send(initializeMessage(1));
    await t.next();
    await t.send({ jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "list_agents", task: { ttl: 1000 } } });
    assert.deepEqual(await t.next(),
      { jsonrpc: "2.0", id: 2, error: { code: -32602, message: "Tool does not support task-based invocation" } });
    await t.send({ jsonrpc: "2.0", id: 3, method: "tools/call", params: { name: "no_such_tool", task: {} } });
    assert.deepEqual(await t.next(),
      { jsonrpc: "2.0", id: 3, error: { code: -32603, message: "Task processing not implemented" } });
    assert.deepEqual(await sim.requests("/api/agents"), [], "no tool work started");
    await t.close();
  });

  test("tools/list is written with every object's keys in byte order", async () => {
    const raw = spawnRaw(testEnvironment(sim));
    raw.send(initializeMessage(0));
    raw.send({ jsonrpc: "2.0", id: 1, method: "tools/list", params: { cursor: "ignored" } });
    await raw.read(2);
    const written = raw.lines()[1];
    assert.ok(written.startsWith('{"id":1,"jsonrpc":"2.0","result":{"tools":[{"description":'), written);
    assert.ok(written.includes('"inputSchema":{"properties":{},"type":"object"},"name":"get_account_profile"'));
    assert.ok(written.includes('"inputSchema":{"$schema":"https://json-schema.org/draft/2020-12/schema",'
      + '"description":"Arguments for `list_agents`.","properties":{"include_revoked":{"default":null,'
      + '"description":"Also list revoked agents (each carries `revokedAt`). Defaults to false.",'
      + '"type":["boolean","null"]}},"title":"ListAgentsArgs","type":"object"},"name":"list_agents"}'));
    assert.ok(!written.includes("nextCursor"));
    raw.end();
    assert.equal(await raw.exited, 0);
  });

  test("a known method with params it cannot take is a parse error under its id", async () => {
    const t = await openTransport(testEnvironment(sim));
    await t.send(initializeMessage(1));
    await t.next();
    await t.send({ jsonrpc: "2.0", id: 9, method: "tools/call", params: { arguments: {} } });
    assert.deepEqual(await t.next(), { jsonrpc: "2.0", id: 9, error: { code: -32700, message: "Parse error" } });
    await t.send({ jsonrpc: "2.0", id: 10, method: "prompts/get", params: { name: "x" } });
    assert.deepEqual(await t.next(), { jsonrpc: "2.0", id: 10, error: { code: -32601, message: "prompts/get" } });
    await t.close();
  });

  test("many calls written at once are answered once each, one whole message per line", async () => {
    const raw = spawnRaw(testEnvironment(sim));
    raw.send(initializeMessage(0));
    await raw.read(1);
    const calls = 100;
    let batch = "";
    for (let id = 1; id <= calls; id++) {
      const name = id % 2 ? "list_agents" : "get_account_profile";
      batch += JSON.stringify({ jsonrpc: "2.0", id, method: "tools/call", params: { name } }) + "\n";
    }
    raw.child.stdin.write(batch);
    const answers = (await raw.read(calls + 1)).slice(1);
    assert.deepEqual(answers.map((a) => a.id).sort((a, b) => a - b), [...Array(calls).keys()].map((i) => i + 1));
    for (const answer of answers) {
      assert.equal(answer.result.isError, false, JSON.stringify(answer));
      assert.deepEqual(Object.keys(answer).sort(), ["id", "jsonrpc", "result"]);
    }
    raw.end();
    assert.equal(await raw.exited, 0);
    assert.equal(raw.lines().length, calls + 1, "nothing but the answers");
  });
});

describe("the session lock", () => {
  test("calls reach the session in the order they were read; what needs no session answers at once", async () => {
    const project = (await sim.control("POST", "/projects", { email: EMAIL, name: "Home" })).record.id;
    const [task] = (await sim.control("POST", "/tasks", {
      email: EMAIL, tasks: [{ projectId: project, content: { title: "Draft" } }],
    })).tasks;
    const raw = spawnRaw(testEnvironment(sim));
    raw.send(initializeMessage(0));
    await raw.read(1);
    // The first call holds the session while its answer is held back.
    await sim.addFault("/api/account/profile", { delay: 1 });
    const call = (id, name, args) => JSON.stringify({ jsonrpc: "2.0", id, method: "tools/call", params: { name, arguments: args } });
    // The first update's arguments take longer to read than the second's whole
    // call: read in its own thread first, the later update would overtake it.
    const lines = [
      call(1, "get_account_profile", {}),
      call(2, "update_task", { id: task.id, title: "First", details: "x".repeat(1 << 20), confirm: true }),
      call(3, "update_task", { id: task.id, title: "Second", confirm: true }),
      call(4, "list_labels", { project_id: "p" }),
      JSON.stringify({ jsonrpc: "2.0", id: 5, method: "tools/call", params: { name: "get_task" } }),
      JSON.stringify({ jsonrpc: "2.0", id: 6, method: "ping" }),
      call(7, "share_task", { task_id: task.id, role: "viewer", member_email: "mark@korvella.example" }),
      // A repeated key: the later value counts.
      `{"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"get_task","arguments":{"id":"nope","id":"${task.id}"}}}`,
    ];
    raw.child.stdin.write(lines.join("\n") + "\n");
    const answers = (await raw.read(lines.length + 1)).slice(1);
    const order = answers.map((a) => a.id);
    const slow = order.indexOf(1);
    for (const quick of [5, 6, 7]) assert.ok(order.indexOf(quick) < slow, `${quick} waited: ${order}`);
    assert.ok(order.indexOf(4) > slow, `the label refusal did not wait for the session: ${order}`);
    const byId = Object.fromEntries(answers.map((a) => [a.id, a]));
    assert.equal(byId[4].result.content[0].text, "list_labels failed: project_id requires org_id");
    assert.equal(byId[5].error.message, "failed to deserialize parameters: missing field `id`");
    assert.equal(JSON.parse(byId[7].result.content[0].text).dryRun, true);
    for (const id of [1, 2, 3, 8]) assert.equal(byId[id].result.isError, false, byId[id].result.content[0].text);
    assert.equal(JSON.parse(byId[8].result.content[0].text).id, task.id);

    const puts = (await sim.requests(`/api/tasks/${task.id}`)).filter((r) => r.method === "PUT");
    assert.equal(puts.length, 2);
    raw.send(call(9, "get_task", { id: task.id }));
    const [final] = (await raw.read(lines.length + 2)).slice(-1);
    assert.equal(JSON.parse(final.result.content[0].text).title, "Second", "the later update is the one that stays");
    raw.end();
    assert.equal(await raw.exited, 0);
  });
});
