// How both programs start: the two lines on standard error, the account and
// agent modes, the stored password, and every way the start can fail.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";

import {
  EMAIL, KORVELLA, KORVELLA_MCP, PASSWORD, VERSION_TEXT, connect, credentialPath, initializeMessage,
  installAgent, killLeftovers, runToEnd, spawnRaw, startLines, startSimulator, testEnvironment,
} from "./harness.mjs";

const NO_PASSWORD = "no account password found: pass it explicitly, set KORVELLA_PASSWORD, or store it in the OS "
  + "keychain (service 'korvella-mcp', user = account email)";
const HUMAN_CHECK = "this API requires a one-time browser human-check for a fresh login: run `korvella auth login` "
  + "interactively on this machine, then retry";
const UNLOCK = "could not unlock: invalid credentials or unreadable key material";
const NO_SECRET_SERVICE = "no credential store: the Secret Service is not reachable (Couldn't access platform "
  + "secure storage: no D-Bus session bus); start one (for example gnome-keyring-daemon in your session) or set "
  + "KORVELLA_CREDENTIAL_STORE=file to keep credentials in owner-only files under the configuration directory";

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);
beforeEach(async () => {
  await sim.reset();
  await sim.createAccount();
});

// Starts, completes the handshake with the SDK client, ends the input.
async function serveOnce(env, options) {
  const server = await connect(env, options);
  const status = await server.close();
  return { status, stderr: server.stderr() };
}

describe("korvella-mcp", () => {
  test("without a password anywhere says so before any line, and exits with 1", async () => {
    const r = await runToEnd(testEnvironment(sim, { KORVELLA_PASSWORD: undefined }), KORVELLA_MCP);
    assert.deepEqual(r, { status: 1, stdout: "", stderr: `Error: Config(${JSON.stringify(NO_PASSWORD)})\n` });
    assert.deepEqual(await sim.requests(), []);
  });

  test("a wrong password, a human check and a missing e-mail each end the start", async () => {
    const wrong = await runToEnd(testEnvironment(sim, { KORVELLA_PASSWORD: "not it" }), KORVELLA_MCP);
    assert.equal(wrong.status, 1);
    assert.equal(wrong.stdout, "");
    assert.match(wrong.stderr, startLines.account(sim.url));
    assert.ok(wrong.stderr.endsWith("\u2026\nError: Unauthorized\n"), wrong.stderr);

    await sim.control("POST", "/human-check", { persistent: true });
    const check = await runToEnd(testEnvironment(sim), KORVELLA_MCP);
    assert.equal(check.status, 1);
    assert.ok(check.stderr.endsWith(`\u2026\nError: Config(${JSON.stringify(HUMAN_CHECK)})\n`), check.stderr);
    await sim.control("DELETE", "/human-check");

    const noEmail = await runToEnd(testEnvironment(sim, { KORVELLA_EMAIL: undefined }), KORVELLA_MCP);
    assert.deepEqual(noEmail, { status: 1, stdout: "", stderr: 'Error: Config("KORVELLA_EMAIL is not set")\n' });
  });

  test("store-password keeps the password for later starts without KORVELLA_PASSWORD", async () => {
    const env = testEnvironment(sim);
    const stored = await runToEnd(env, KORVELLA_MCP, ["store-password", "extra"]);
    // The file store is named for what it is, as `korvella auth login` names it.
    const folder = path.join(env.KORVELLA_CONFIG_DIR, "credentials");
    assert.deepEqual(stored, { status: 0, stdout: "",
      stderr: `korvella-mcp: stored account password in plaintext owner-only files under ${folder} for ${EMAIL}\n` });
    const served = await serveOnce({ ...env, KORVELLA_PASSWORD: undefined });
    assert.equal(served.status, 0);
    assert.ok(served.stderr.endsWith(startLines.unlocked));

    const missing = await runToEnd({ ...env, KORVELLA_PASSWORD: "" }, KORVELLA_MCP, ["store-password"]);
    assert.deepEqual(missing, { status: 1, stdout: "", stderr: 'Error: Custom { kind: InvalidInput, error: '
      + '"KORVELLA_PASSWORD must be set for this one-time setup command" }\n' });
  });

  test("a credential store that cannot be read is named beside the missing password", async () => {
    // The file store with a folder where the password's entry would be: the entry cannot be read.
    const env = testEnvironment(sim, { KORVELLA_PASSWORD: undefined });
    const entry = credentialPath(env, "korvella-mcp", EMAIL);
    mkdirSync(entry, { recursive: true });
    const blocked = await runToEnd(env, KORVELLA_MCP);
    const store = `file store under ${path.dirname(entry)}`;
    const unreadable = `Platform secure storage failure: ${path.basename(entry)} is not a regular file of this user`;
    assert.deepEqual(blocked, { status: 1, stdout: "", stderr: "Error: Config("
      + `${JSON.stringify(`${NO_PASSWORD}; the credential store (${store}) could not be read: ${unreadable}`)})\n` });

    // The Secret Service without a session bus to reach it by.
    const noBus = testEnvironment(sim, { KORVELLA_PASSWORD: undefined, KORVELLA_CREDENTIAL_STORE: undefined });
    const unreachable = await runToEnd(noBus, KORVELLA_MCP);
    assert.deepEqual(unreachable, { status: 1, stdout: "", stderr: "Error: Config("
      + `${JSON.stringify(`${NO_PASSWORD}; the credential store (Secret Service) could not be read: ${NO_SECRET_SERVICE}`)})\n` });
    assert.deepEqual(await sim.requests(), []);
  });

  test("the password leaves the process environment once it is read", async () => {
    const server = await connect(testEnvironment(sim));
    const environ = readFileSync(`/proc/${server.pid}/environ`, "latin1").split("\0");
    assert.ok(environ.some((e) => e.startsWith("KORVELLA_EMAIL=")));
    assert.ok(!environ.some((e) => e.startsWith("KORVELLA_PASSWORD")), "KORVELLA_PASSWORD is still set");
    assert.ok(!readFileSync(`/proc/${server.pid}/environ`, "latin1").includes(PASSWORD));
    assert.equal(await server.close(), 0);
  });

  test("runs as an agent without any password", async () => {
    const made = await sim.createAgent({ name: "Scout" });
    const env = testEnvironment(sim, { KORVELLA_PASSWORD: undefined, KORVELLA_AGENT_PROFILE: made.agent.id });
    installAgent(env, made);
    const server = await connect(env);
    const profile = await server.client.callTool({ name: "get_account_profile" });
    assert.equal(JSON.parse(profile.content[0].text).email, EMAIL);
    // The service keeps the agent listing to the account itself; its refusal is a tool error.
    const agents = await server.client.callTool({ name: "list_agents" });
    assert.equal(agents.isError, true);
    assert.match(agents.content[0].text, /^list_agents failed: api error 403: /);
    assert.equal(await server.close(), 0);
    assert.match(server.stderr(), startLines.agent(made.agent.id, sim.url));
    assert.ok(server.stderr().endsWith(startLines.agentLoaded));
  });

  test("an agent without a token on this device fails after its start line", async () => {
    const id = "01900000-0000-7000-8000-00000000a9e7";
    const r = await runToEnd(testEnvironment(sim, { KORVELLA_AGENT_PROFILE: id }), KORVELLA_MCP);
    assert.equal(r.status, 1);
    assert.match(r.stderr, startLines.agent(id, sim.url));
    assert.ok(r.stderr.endsWith(`Error: Config("no local token for agent ${id}: run \`korvella agent token issue ${id}\``
      + ` on this device first")\n`), r.stderr);
  });
});

describe("korvella mcp", () => {
  test("serves like korvella-mcp, its lines begin with korvella-mcp, and `serve` is the same", async () => {
    for (const args of [["mcp"], ["serve"], ["--quiet", "mcp"]]) {
      const served = await serveOnce(testEnvironment(sim), { program: KORVELLA, args });
      assert.equal(served.status, 0);
      assert.match(served.stderr, new RegExp(`^korvella-mcp ${VERSION_TEXT}: logging in as `));
      assert.ok(served.stderr.endsWith(startLines.unlocked), served.stderr);
      assert.equal(served.stderr.split("\n").length, 3, "two lines and no update notice");
    }
  });

  test("every start failure exits with 1, whatever its kind", async () => {
    const noAccount = await runToEnd(testEnvironment(sim, { KORVELLA_EMAIL: undefined }), KORVELLA, ["mcp"]);
    assert.deepEqual(noAccount, { status: 1, stdout: "", stderr: "korvella: configuration error: no account "
      + "configured: run `korvella auth login` (or pass --email / set KORVELLA_EMAIL)\n" });

    const noPassword = await runToEnd(testEnvironment(sim, { KORVELLA_PASSWORD: undefined }), KORVELLA, ["mcp"]);
    assert.deepEqual(noPassword, { status: 1, stdout: "", stderr: `korvella: configuration error: ${NO_PASSWORD}\n` });

    const wrong = await runToEnd(testEnvironment(sim, { KORVELLA_PASSWORD: "nope" }), KORVELLA, ["mcp"]);
    assert.equal(wrong.status, 1);  // not 3
    assert.ok(wrong.stderr.endsWith(`\u2026\nkorvella: ${UNLOCK}\n`), wrong.stderr);
    assert.equal(wrong.stdout, "");
  });

  test("text from the service reaches standard error without control characters", async () => {
    await sim.addFault("/api/auth/prelogin", { status: 503, body: "down\u001b[2J\u001b[31m for\r\nrepairs\u0007" });
    const r = await runToEnd(testEnvironment(sim), KORVELLA, ["mcp"]);
    assert.equal(r.status, 1);
    assert.ok(r.stderr.endsWith("\u2026\nkorvella: api error 503: down[2J[31m for  repairs\n"), JSON.stringify(r.stderr));
  });

  test("--agent runs as the agent and never looks for the password", async () => {
    const made = await sim.createAgent({ name: "Helper" });
    const env = testEnvironment(sim, { KORVELLA_PASSWORD: undefined });
    installAgent(env, made);
    const served = await serveOnce(env, { program: KORVELLA, args: ["mcp", "--agent", made.agent.id] });
    assert.equal(served.status, 0);
    assert.match(served.stderr, startLines.agent(made.agent.id, sim.url));
    const paths = (await sim.requests()).map((r) => r.path);
    assert.ok(!paths.includes("/api/auth/login"));
  });

  test("closing the input right after the handshake ends with 0 and writes nothing more", async () => {
    const raw = spawnRaw(testEnvironment(sim), { program: KORVELLA, args: ["mcp"] });
    raw.send(initializeMessage(1));
    await raw.read(1);
    raw.end();
    assert.equal(await raw.exited, 0);
    assert.equal(raw.lines().length, 1);
    assert.ok(raw.stderr().endsWith(startLines.unlocked));
  });
});

