// What the MCP tests share: the built programs, the service simulator, a
// private configuration directory per test, and both programs started as an
// MCP host starts them.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SIMULATOR = path.join(HERE, "..", "service", "simulator.py");
const PYTHON = "/usr/bin/python3";

export const KORVELLA = process.env.KORVELLA_BIN ?? "korvella";
export const KORVELLA_MCP = process.env.KORVELLA_MCP_BIN ?? "korvella-mcp";
export const EMAIL = "ada@korvella.example";
export const PASSWORD = "correct horse battery staple";
export const VERSION_TEXT = String.raw`0\.1\.68 \([0-9a-f]{12}, \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\)`;

// Every program a test started, until it exits: a failed assertion must not
// leave one waiting on its input (the test file would never end).
const running = new Set();
function track(child) {
  running.add(child);
  child.once("close", () => running.delete(child));
  return child;
}
export function killLeftovers() {
  for (const child of running) child.kill("SIGKILL");
  running.clear();
}

// One simulator for a test file: started before its tests, reset by each.
export async function startSimulator() {
  const child = spawn(PYTHON, [SIMULATOR, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`simulator did not start: ${stderr}`)), 20000);
    child.stdout.on("data", (d) => {
      out += d;
      const line = out.split("\n")[0];
      if (out.includes("\n")) {
        clearTimeout(timer);
        line.startsWith("http://127.0.0.1:") ? resolve(line.trim()) : reject(new Error(`simulator: ${line}`));
      }
    });
  });
  async function control(method, route, body) {
    const answer = await fetch(`${url}/__sim${route}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await answer.text();
    if (answer.status >= 300) throw new Error(`simulator control ${method} ${route}: ${answer.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }
  return {
    url,
    control,
    reset: () => control("POST", "/reset"),
    createAccount: (email = EMAIL, password = PASSWORD) => control("POST", "/accounts", { email, password }),
    createAgent: (options) => control("POST", "/agents", { email: EMAIL, ...options }),
    addFault: (route, fault) => control("POST", "/faults", { path: route, ...fault }),
    requests: async (route) => (await control("GET", `/requests${route ? `?path=${encodeURIComponent(route)}` : ""}`)).requests,
    async stop() {
      const errors = (await control("GET", "/errors")).errors;
      child.kill("SIGTERM");
      if (errors.length) throw new Error(`simulator internal errors: ${JSON.stringify(errors)}`);
    },
  };
}

// Folders made for tests, removed when the test process ends: each holds a
// configuration with tokens and keys, and a run makes hundreds of them.
const tempFolders = [];
process.on("exit", () => {
  for (const folder of tempFolders) rmSync(folder, { recursive: true, force: true });
});
export function tempFolder(prefix) {
  const folder = mkdtempSync(path.join(tmpdir(), prefix));
  tempFolders.push(folder);
  return folder;
}

// The environment of one test: nothing outside its own folder is touched.
export function testEnvironment(sim, extra = {}) {
  const root = tempFolder("korvella-mcp-test-");
  mkdirSync(path.join(root, "home"));
  const env = {
    PATH: process.env.PATH,
    HOME: path.join(root, "home"),
    KORVELLA_CONFIG_DIR: path.join(root, "config"),
    KORVELLA_CREDENTIAL_STORE: "file",
    KORVELLA_DISABLE_UPDATE_NOTIFIER: "1",
    KORVELLA_API_URL: sim.url,
    KORVELLA_EMAIL: EMAIL,
    KORVELLA_PASSWORD: PASSWORD,
  };
  for (const name of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
  for (const [name, value] of Object.entries(extra)) {
    if (value === undefined) delete env[name];
    else env[name] = value;
  }
  return env;
}

// The file of one entry of the file credential store: a hash of service and user names it.
export function credentialPath(env, service, user) {
  const name = spawnSync(PYTHON, ["-c",
    "import hashlib,sys; print(hashlib.blake2b(sys.argv[1].encode()+b'\\0'+sys.argv[2].encode(), digest_size=16).hexdigest())",
    service, user], { encoding: "utf8" }).stdout.trim();
  return path.join(env.KORVELLA_CONFIG_DIR, "credentials", `entry-${name}`);
}

// Writes one entry of the file credential store, as `korvella` would have.
export function putCredential(env, service, user, secret) {
  const file = credentialPath(env, service, user);
  mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  writeFileSync(file, secret, { mode: 0o600 });
}

// Gives this device the agent's token and key bundle, as `korvella agent add` does.
export function installAgent(env, made) {
  putCredential(env, "korvella-cli-agent-token", `${EMAIL}#${made.agent.id}`, made.token);
  putCredential(env, "korvella-cli-agent", `${EMAIL}#${made.agent.id}`, made.keyBundle);
}

// `korvella-mcp` (or `korvella mcp ...` with args) connected to the SDK client.
// Resolves once initialization has completed; `stderr()` is what the program
// wrote so far, `close()` ends its input and resolves to its exit code. The
// client declares `capabilities` (none by default), and `setup(client)` runs
// before it connects (to answer the server's own requests).
export async function connect(env, { program = KORVELLA_MCP, args = [], capabilities, setup } = {}) {
  const transport = new StdioClientTransport({ command: program, args, env, stderr: "pipe" });
  let stderr = "";
  transport.stderr.on("data", (d) => (stderr += d));
  const client = new Client({ name: "korvella-interop-test", version: "1.0.0" },
    capabilities ? { capabilities } : undefined);
  if (setup) setup(client);
  await client.connect(transport);
  const child = track(transport._process);
  const exited = new Promise((resolve) => child.once("close", (code) => resolve(code)));
  return {
    client,
    pid: transport.pid,
    stderr: () => stderr,
    async close() {
      await client.close();
      return exited;
    },
  };
}

// A program spoken to line by line, without any client logic: for what a
// client library would not send, and to see the raw output lines.
export function spawnRaw(env, { program = KORVELLA_MCP, args = [] } = {}) {
  const child = track(spawn(program, args, { env, stdio: ["pipe", "pipe", "pipe"] }));
  let stdout = "";
  let stderr = "";
  const waiting = [];
  child.stderr.on("data", (d) => (stderr += d));
  child.stdout.on("data", (d) => {
    stdout += d;
    for (const w of [...waiting]) w();
  });
  const exited = new Promise((resolve) => child.once("close", (code) => resolve(code)));
  const lines = () => stdout.split("\n").slice(0, -1);
  return {
    child,
    send: (message) => child.stdin.write((typeof message === "string" ? message : JSON.stringify(message)) + "\n"),
    end: () => child.stdin.end(),
    lines,
    stderr: () => stderr,
    exited,
    // Waits until at least n complete lines were written, then answers them parsed.
    async read(n, timeoutMs = 30000) {
      const deadline = Date.now() + timeoutMs;
      while (lines().length < n) {
        if (Date.now() > deadline) throw new Error(`only ${lines().length} of ${n} lines; stderr: ${stderr}`);
        await new Promise((resolve) => {
          const wake = () => {
            waiting.splice(waiting.indexOf(wake), 1);
            resolve();
          };
          waiting.push(wake);
          setTimeout(wake, 200);
        });
      }
      return lines().slice(0, n).map((line) => JSON.parse(line));
    },
  };
}

// Runs a program to its end with the given input; {status, stdout, stderr}.
export function runToEnd(env, program, args = [], input = "") {
  return new Promise((resolve) => {
    const child = track(spawn(program, args, { env, stdio: ["pipe", "pipe", "pipe"] }));
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    child.once("close", (status) => resolve({ status, stdout, stderr }));
    child.stdin.end(input);
  });
}

export function initializeMessage(id, protocolVersion = "2025-11-25") {
  return {
    jsonrpc: "2.0",
    id,
    method: "initialize",
    params: { protocolVersion, capabilities: {}, clientInfo: { name: "raw-test", version: "1" } },
  };
}

export const startLines = {
  account: (url) => new RegExp(`^korvella-mcp ${VERSION_TEXT}: logging in as ${EMAIL.replace(".", "\\.")} at ${url} \u2026\n`),
  unlocked: "korvella-mcp: vault unlocked; serving MCP over stdio (read + write).\n",
  agent: (id, url) => new RegExp(`^korvella-mcp ${VERSION_TEXT}: running as agent ${id} at ${url} \u2026\n`),
  agentLoaded: "korvella-mcp: agent profile loaded; serving MCP over stdio (read + write where granted).\n",
};
