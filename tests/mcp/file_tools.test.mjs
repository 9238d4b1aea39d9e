// Where the three file tools (add_task_attachment_file,
// download_task_attachment_file, export_account) may reach on this machine,
// probed as a hostile peer and a steered MCP host: the names a peer gives its
// attachments, hidden places, the configuration folders under any name, and
// the roots a host declares through the official SDK client, their changes
// and a host that answers badly or never.
import assert from "node:assert/strict";
import {
  existsSync, linkSync, mkdirSync, readdirSync, readFileSync, realpathSync, symlinkSync, writeFileSync,
} from "node:fs";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { ListRootsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

import {
  EMAIL, connect, initializeMessage, killLeftovers, putCredential, spawnRaw, startSimulator, tempFolder,
  testEnvironment,
} from "./harness.mjs";

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

const NEVER = "which the MCP file tools never touch";
const HIDDEN = "and the MCP file tools never touch a hidden file or folder";
const OUTSIDE = "lies outside the roots the MCP host declared";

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

const readFails = (reason) => `add_task_attachment_file failed: could not read file: ${reason}`;
const writeFails = (reason) => `download_task_attachment_file failed: could not write file: ${reason}`;
const exportFails = (file, reason) => `export_account could not write ${file}: ${reason}`;

// A task whose attachments a peer named: its id and the attachment ids, in order.
async function attachmentsNamed(project, names) {
  const [task] = (await sim.control("POST", "/tasks", {
    email: EMAIL,
    tasks: [{ projectId: project, content: { title: "From a peer" },
      attachments: names.map((fileName) => ({ fileName, data: `payload of ${fileName}` })) }],
  })).tasks;
  const ids = (await sim.control("GET", `/tasks/${task.id}`)).attachments.map((a) => a.id);
  return { task: task.id, ids };
}

const downloads = async () => (await sim.requests()).filter((r) => r.path.includes("/download-url")).length;

// Connected as a host that declares roots and answers roots/list with what
// `answer()` resolves to; `answerRoots(next)` changes that and says the list changed.
async function connectWithRoots(env, answer) {
  let respond = answer;
  const server = await connect(env, {
    capabilities: { roots: { listChanged: true } },
    setup: (client) => client.setRequestHandler(ListRootsRequestSchema, async () => ({ roots: await respond() })),
  });
  server.answerRoots = async (next) => {
    respond = next;
    await server.client.sendRootsListChanged();
  };
  return server;
}
const rootOf = (folder) => ({ uri: pathToFileURL(folder).href, name: path.basename(folder) });

describe("file tools", () => {
  let env;
  let work;
  let home;
  let project;
  beforeEach(async () => {
    await sim.reset();
    await sim.createAccount();
    project = (await sim.control("POST", "/projects", { email: EMAIL, name: "Home" })).record.id;
    work = realpathSync(tempFolder("korvella-mcp-files-"));
    // The default configuration folder of another run, outside any hidden folder here.
    env = testEnvironment(sim, { XDG_CONFIG_HOME: path.join(work, "xdg") });
    home = realpathSync(env.HOME);
  });

  test("a peer's attachment names never plant a file that something here acts on", async () => {
    const config = env.KORVELLA_CONFIG_DIR;
    for (const folder of [path.join(home, ".ssh"), path.join(home, ".config", "autostart"), config])
      mkdirSync(folder, { recursive: true });
    const realConfig = realpathSync(config);
    const planted = [
      // the next login shell runs it: it lands visible
      [".bash_profile", home, null],
      [".ssh/authorized_keys", path.join(home, ".ssh"),
        `${home}/.ssh has the hidden component ".ssh", ${HIDDEN}`],
      ["evil.desktop", path.join(home, ".config", "autostart"),
        `${home}/.config/autostart has the hidden component ".config", ${HIDDEN}`],
      // the next `share project` would obey it
      ["pending-key-advances.json", config, `${realConfig} lies inside the configuration folder ${realConfig}, ${NEVER}`],
    ];
    const { task, ids } = await attachmentsNamed(project, planted.map(([name]) => name));
    const server = await connect(env);
    const before = await downloads();
    for (const [i, [name, into, refusal]] of planted.entries()) {
      const args = { task_id: task, attachment_id: ids[i], out_path: into };
      if (refusal === null) {
        const got = await call(server.client, "download_task_attachment_file", args);
        assert.equal(got.outPath, path.join(home, "_bash_profile"));
        assert.equal(got.fileName, ".bash_profile");
        assert.equal(readFileSync(got.outPath, "utf8"), "payload of .bash_profile");
        continue;
      }
      assert.equal(await failure(server.client, "download_task_attachment_file", args), writeFails(refusal), name);
      assert.ok(!existsSync(path.join(into, path.basename(name))), name);
    }
    assert.equal(await downloads(), before + 1, "a refused folder costs no download");
    assert.ok(!existsSync(path.join(home, ".bash_profile")));
    assert.deepEqual(readdirSync(path.join(home, ".ssh")), []);
    await server.close();
  });

  test("hidden places and configuration files under any name stay out of reach; ordinary files do not",
    async () => {
      const server = await connect(env);
      const { client } = server;
      const task = await call(client, "create_task", { title: "Fix the roof", project_id: project });

      // A plaintext export into a new ~/.profile, which the next login would run.
      const profile = path.join(home, ".profile");
      assert.equal(await failure(client, "export_account", { file_path: profile, plaintext: true, confirm: true }),
        exportFails(profile, `${profile} has the hidden component ".profile", ${HIDDEN}`));
      assert.ok(!existsSync(profile));
      const exported = path.join(work, "export.json");
      assert.equal((await call(client, "export_account", { file_path: exported, plaintext: true, confirm: true }))
        .written, true);
      assert.equal(JSON.parse(readFileSync(exported, "utf8")).mode, "plaintext");

      // The password's entry by a hard link, another configuration folder's
      // credentials, a key in ~/.ssh.
      putCredential(env, "korvella-mcp", EMAIL, "the password");
      const config = realpathSync(env.KORVELLA_CONFIG_DIR);
      const [entry] = readdirSync(path.join(config, "credentials"));
      linkSync(path.join(config, "credentials", entry), path.join(work, "notes.txt"));
      const other = path.join(work, "xdg", "korvella", "cli");
      mkdirSync(path.join(other, "credentials"), { recursive: true });
      writeFileSync(path.join(other, "credentials", "entry-1"), "another account's password");
      mkdirSync(path.join(home, ".ssh"));
      writeFileSync(path.join(home, ".ssh", "id_ed25519"), "a private key");
      const unreadable = [
        [path.join(work, "notes.txt"),
          `${work}/notes.txt is ${config}/credentials/${entry} of the configuration folder ${config}, ${NEVER}`],
        [path.join(other, "credentials", "entry-1"),
          `${other}/credentials/entry-1 lies inside the configuration folder ${other}, ${NEVER}`],
        [path.join(home, ".ssh", "id_ed25519"), `${home}/.ssh/id_ed25519 has the hidden component ".ssh", ${HIDDEN}`],
      ];
      const before = (await sim.requests()).length;
      for (const [file, reason] of unreadable) {
        assert.equal(await failure(client, "add_task_attachment_file", { task_id: task.id, file_path: file }),
          readFails(reason));
      }
      assert.equal((await sim.requests()).length, before, "a refused file sends nothing");

      // Without roots an ordinary file goes up and comes back down, and a
      // readable system file outside the hidden places can still be uploaded.
      const plan = path.join(work, "plan.txt");
      writeFileSync(plan, "the plan");
      const attached = await call(client, "add_task_attachment_file", { task_id: task.id, file_path: plan });
      const copy = path.join(work, "copy.txt");
      await call(client, "download_task_attachment_file", { task_id: task.id, attachment_id: attached.id, out_path: copy });
      assert.equal(readFileSync(copy, "utf8"), "the plan");
      assert.equal((await call(client, "add_task_attachment_file", { task_id: task.id, file_path: "/etc/passwd" }))
        .fileName, "passwd");
      await server.close();
    });

  test("a root the host declared confines all three tools, after every link and ..", async () => {
    const inside = path.join(work, "inside");
    const outside = path.join(work, "outside");
    const hiddenRoot = path.join(work, ".hidden", "project");
    for (const folder of [inside, outside, hiddenRoot]) mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(inside, "plan.txt"), "inside");
    writeFileSync(path.join(outside, "secret.txt"), "outside");
    writeFileSync(path.join(inside, ".env"), "TOKEN=1");
    writeFileSync(path.join(hiddenRoot, "notes.txt"), "under a hidden root");
    symlinkSync(path.join(outside, "secret.txt"), path.join(inside, "link.txt"));
    symlinkSync(outside, path.join(inside, "door"));
    const server = await connectWithRoots(env, () => [rootOf(inside), rootOf(hiddenRoot)]);
    const { client } = server;
    const task = await call(client, "create_task", { title: "Roots", project_id: project });
    const secret = path.join(outside, "secret.txt");

    const attached = await call(client, "add_task_attachment_file", { task_id: task.id, file_path: path.join(inside, "plan.txt") });
    assert.equal((await call(client, "add_task_attachment_file",
      { task_id: task.id, file_path: path.join(hiddenRoot, "notes.txt") })).fileName, "notes.txt");
    for (const file of [secret, `${inside}/../outside/secret.txt`, path.join(inside, "link.txt")]) {
      assert.equal(await failure(client, "add_task_attachment_file", { task_id: task.id, file_path: file }),
        readFails(`${secret} ${OUTSIDE}`), file);
    }
    assert.equal(await failure(client, "add_task_attachment_file", { task_id: task.id, file_path: "/etc/passwd" }),
      readFails(`/etc/passwd ${OUTSIDE}`));
    assert.equal(await failure(client, "add_task_attachment_file", { task_id: task.id, file_path: path.join(inside, ".env") }),
      readFails(`${inside}/.env has the hidden component ".env", ${HIDDEN}`));

    const download = (outPath) => ({ task_id: task.id, attachment_id: attached.id, out_path: outPath });
    const landed = await call(client, "download_task_attachment_file", download(path.join(inside, "copy.txt")));
    assert.equal(readFileSync(landed.outPath, "utf8"), "inside");
    assert.equal((await call(client, "download_task_attachment_file", download(hiddenRoot))).outPath,
      path.join(hiddenRoot, "plan.txt"));
    for (const [outPath, real] of [[path.join(outside, "copy.txt"), path.join(outside, "copy.txt")],
      [path.join(inside, "door"), outside], [path.join(inside, "door", "copy.txt"), path.join(outside, "copy.txt")]]) {
      assert.equal(await failure(client, "download_task_attachment_file", download(outPath)),
        writeFails(`${real} ${OUTSIDE}`), outPath);
    }
    assert.deepEqual(readdirSync(outside), ["secret.txt"]);

    const exported = path.join(inside, "export.json");
    assert.equal((await call(client, "export_account", { file_path: exported, confirm: true })).written, true);
    assert.equal(JSON.parse(readFileSync(exported, "utf8")).mode, "ciphertext");
    const away = path.join(outside, "export.json");
    assert.equal(await failure(client, "export_account", { file_path: away, confirm: true }),
      exportFails(away, `${away} ${OUTSIDE}`));
    assert.deepEqual(readdirSync(outside), ["secret.txt"]);
    await server.close();
  });

  test("a changed list holds from the next call; a list without a file:// root opens no path", async () => {
    const [inside, outside] = [path.join(work, "inside"), path.join(work, "outside")];
    for (const folder of [inside, outside]) mkdirSync(folder);
    writeFileSync(path.join(inside, "a.txt"), "a");
    writeFileSync(path.join(outside, "b.txt"), "b");
    const server = await connectWithRoots(env, () => [rootOf(inside)]);
    const { client } = server;
    const task = await call(client, "create_task", { title: "Moving roots", project_id: project });
    const add = (file) => client.callTool({ name: "add_task_attachment_file", arguments: { task_id: task.id, file_path: file } });
    const text = async (file) => (await add(file)).content[0].text;
    assert.equal((await add(path.join(inside, "a.txt"))).isError, false);
    assert.equal(await text(path.join(outside, "b.txt")), readFails(`${outside}/b.txt ${OUTSIDE}`));

    await server.answerRoots(() => [rootOf(outside)]);
    assert.equal(await text(path.join(inside, "a.txt")), readFails(`${inside}/a.txt ${OUTSIDE}`));
    assert.equal((await add(path.join(outside, "b.txt"))).isError, false);

    for (const roots of [[], [{ uri: "https://example.com/" }, { uri: "file://server/share" }]]) {
      await server.answerRoots(() => roots);
      assert.equal(await text(path.join(outside, "b.txt")),
        readFails(`${outside}/b.txt ${OUTSIDE} (it declared no file:// root)`), JSON.stringify(roots));
    }
    await server.close();
  });

  test("a host that answers roots/list with an error, or too late, has its file calls refused meanwhile",
    { timeout: 60000 }, async () => {
      const inside = path.join(work, "inside");
      mkdirSync(inside);
      const file = path.join(inside, "a.txt");
      writeFileSync(file, "a");
      const server = await connectWithRoots(env, () => { throw new Error("no roots for you"); });
      const { client } = server;
      const task = await call(client, "create_task", { title: "Late roots", project_id: project });
      const args = { task_id: task.id, file_path: file };
      assert.match(await failure(client, "add_task_attachment_file", args),
        new RegExp(`^add_task_attachment_file failed: could not read file: ${file}: the MCP host answered roots/list with error -?\\d+$`));

      let release;
      const late = new Promise((resolve) => (release = resolve));
      await server.answerRoots(() => late);
      const started = Date.now();
      assert.equal(await failure(client, "add_task_attachment_file", args),
        `add_task_attachment_file failed: could not read file: ${file}: the MCP host did not answer roots/list within 10 s`);
      assert.ok(Date.now() - started >= 9500, `waited only ${Date.now() - started} ms`);
      // Other calls were not stuck behind it for good, and the late answer still counts.
      release([rootOf(inside)]);
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.equal((await call(client, "add_task_attachment_file", args)).fileName, "a.txt");
      await server.close();
    });

  test("answers the server never asked for, or that are no list of roots, neither block nor break the loop",
    async () => {
      const program = spawnRaw(env);
      const hello = initializeMessage(1);
      hello.params.capabilities = { roots: {} };
      program.send(hello);
      await program.read(1);
      // A file call before "notifications/initialized": the server asks for the roots itself.
      const file = path.join(work, "a.txt");
      writeFileSync(file, "a");
      program.send({ jsonrpc: "2.0", id: 2, method: "tools/call",
        params: { name: "add_task_attachment_file", arguments: { task_id: "t1", file_path: file } } });
      const [, asked] = await program.read(2);
      assert.deepEqual(Object.keys(asked).sort(), ["id", "jsonrpc", "method"]);
      assert.equal(asked.method, "roots/list");
      program.send({ jsonrpc: "2.0", id: "not-asked", result: { roots: [] } });
      program.send({ jsonrpc: "2.0", id: 99, error: { code: 1, message: "stray" } });
      program.send({ jsonrpc: "2.0", id: asked.id, result: { roots: "everything" } });
      program.send({ jsonrpc: "2.0", id: asked.id, result: { roots: [] } });  // a second answer to the same
      program.send({ jsonrpc: "2.0", id: 3, method: "ping" });
      const answers = (await program.read(4)).slice(2);
      const byId = Object.fromEntries(answers.map((a) => [a.id, a]));
      assert.deepEqual(byId[3].result, {});
      assert.equal(byId[2].result.isError, true);
      assert.equal(byId[2].result.content[0].text,
        `add_task_attachment_file failed: could not read file: ${file}: the MCP host's answer to roots/list is not a list of roots`);
      program.end();
      assert.equal(await program.exited, 0);
      assert.equal(program.lines().length, 4);
    });
});
