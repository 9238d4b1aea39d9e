// The argument records of the task, project, section, workflow and label
// tools: each advertised schema and the server's reader must accept and
// refuse the same argument objects, and the reader names the fault exactly.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";

import Ajv2020 from "ajv/dist/2020.js";

import { connect, killLeftovers, startSimulator, testEnvironment } from "./harness.mjs";

let sim;
before(async () => (sim = await startSimulator()));
after(async () => sim.stop());
afterEach(killLeftovers);

const int = (n) => `integer \`${n}\``;
const str = (s) => `string ${JSON.stringify(s)}`;
const invalid = (found, expected) => `invalid type: ${found}, expected ${expected}`;
const missing = (key) => `missing field \`${key}\``;
const WSA = "struct WorkflowStateArg";

// Per tool: argument objects both sides accept, and refused ones with the
// reader's message. A row marked readerOnly is one the schema cannot express:
// an integer out of its format's range, or an item record in its array form.
const TABLE = {
  list_tasks: {
    accepted: [{}, { include_completed: null, title_contains: null }, { include_completed: true, title_contains: "" },
      { includeCompleted: "not a field" }],
    refused: [[{ include_completed: "true" }, invalid(str("true"), "a boolean")],
      [{ include_completed: 1 }, invalid(int(1), "a boolean")],
      [{ title_contains: 5 }, invalid(int(5), "a string")]],
  },
  get_task: {
    accepted: [{ id: "" }],
    refused: [[{}, missing("id")], [{ task_id: "t" }, missing("id")], [{ id: null }, invalid("null", "a string")]],
  },
  create_task: {
    accepted: [{ title: "", project_id: " ", recurrence_days_mask: -1, label_ids: [], duration_minutes: 2147483647 }],
    refused: [[{}, missing("title")], [{ title: "t" }, missing("project_id")],
      [{ details: 5 }, invalid(int(5), "a string")],
      [{ title: "t", project_id: null }, invalid("null", "a string")],
      [{ title: "t", project_id: "p", duration_minutes: 30.5 }, invalid("floating point `30.5`", "i32")],
      [{ title: "t", project_id: "p", duration_minutes: "30" }, invalid(str("30"), "i32")],
      [{ title: "t", project_id: "p", recurrence_count: 2147483648 }, "invalid value: integer `2147483648`, expected i32",
        "readerOnly"],
      [{ title: "t", project_id: "p", label_ids: [null] }, invalid("null", "a string")],
      [{ title: "t", project_id: "p", label_ids: ["a", 1] }, invalid(int(1), "a string")],
      [{ title: "t", projectId: "p" }, missing("project_id")]],
  },
  update_task: {
    accepted: [{ id: "t", title: null, clear_assignee: false, is_blocked: false }],
    refused: [[{ id: "t", clear_assignee: "true" }, invalid(str("true"), "a boolean")],
      [{ title: "x" }, missing("id")], [{ id: "t", label_ids: "a" }, invalid(str("a"), "a sequence")]],
  },
  complete_task: {
    accepted: [{ id: "t" }, { id: "t", confirm: null }],
    refused: [[{ task_id: "t" }, missing("id")], [{ id: "t", confirm: "true" }, invalid(str("true"), "a boolean")]],
  },
  reorder_subtasks: {
    accepted: [{ parent_id: "p", ordered_subtask_ids: [] }],
    refused: [[{ parent_id: "p" }, missing("ordered_subtask_ids")],
      [{ parent_id: "p", ordered_subtask_ids: null }, invalid("null", "a sequence")]],
  },
  delete_task: {
    accepted: [{ id: "t", recurrence_scope: "anything" }],
    refused: [[{}, missing("id")]],
  },
  create_task_relation: {
    accepted: [{ source_task_id: "a", target_task_id: "b", kind: "whatever", custom_label: null }],
    refused: [[{ kind: "Blocks" }, missing("source_task_id")],
      [{ source_task_id: "a", kind: "Blocks" }, missing("target_task_id")],
      [{ source_task_id: "a", target_task_id: "b", kind: true }, invalid("boolean `true`", "a string")]],
  },
  list_task_relations: { accepted: [{ id: "t" }], refused: [[{ task_id: "t" }, missing("id")]] },
  delete_task_relation: {
    accepted: [{ task_id: "t", relation_id: "r" }],
    refused: [[{ task_id: "t" }, missing("relation_id")]],
  },
  create_task_attachment: {
    accepted: [{ task_id: "t", size_bytes: -5, content_type: null }],
    refused: [[{ task_id: "t", size_bytes: 12.5 }, invalid("floating point `12.5`", "i64")],
      [{ task_id: "t", size_bytes: "12" }, invalid(str("12"), "i64")],
      [{ task_id: "t", size_bytes: 1e19 }, "invalid value: integer `10000000000000000000`, expected i64", "readerOnly"]],
  },
  add_task_attachment_file: {
    accepted: [{ task_id: "t", file_path: "" }],
    refused: [[{ task_id: "t" }, missing("file_path")], [{ taskId: "t", file_path: "f" }, missing("task_id")]],
  },
  download_task_attachment_file: {
    accepted: [{ task_id: "t", attachment_id: "a", out_path: "" }],
    refused: [[{ task_id: "t", attachment_id: "a" }, missing("out_path")]],
  },
  list_task_comments: { accepted: [{ task_id: "t" }], refused: [[{}, missing("task_id")]] },
  create_task_comment: {
    accepted: [{ task_id: "t", body: "" }],
    refused: [[{ task_id: "t" }, missing("body")], [{ taskId: "t", body: "b" }, missing("task_id")]],
  },
  update_task_comment: {
    accepted: [{ task_id: "t", comment_id: "c", body: "b" }],
    refused: [[{ task_id: "t", comment_id: "c" }, missing("body")]],
  },
  delete_task_comment: {
    accepted: [{ task_id: "t", comment_id: "c", confirm: false }],
    refused: [[{ task_id: "t", confirm: 1 }, invalid(int(1), "a boolean")]],
  },
  delete_task_attachment: {
    accepted: [{ task_id: "t", attachment_id: "a" }],
    refused: [[{ task_id: "t" }, missing("attachment_id")]],
  },
  create_project: {
    accepted: [{ name: "P", sections: null, description: "" }],
    refused: [[{}, missing("name")], [{ name: "P", sections: "Beds" }, invalid(str("Beds"), "a sequence")]],
  },
  update_project: {
    accepted: [{ id: "p", description: "", task_key_prefix: null }],
    refused: [[{ project_id: "p" }, missing("id")]],
  },
  delete_project: { accepted: [{ id: "p" }], refused: [[{}, missing("id")]] },
  reorder_projects: {
    accepted: [{ ordered_project_ids: [] }],
    refused: [[{ orderedProjectIds: [] }, missing("ordered_project_ids")],
      [{ ordered_project_ids: [1] }, invalid(int(1), "a string")],
      [{ ordered_project_ids: null }, invalid("null", "a sequence")]],
  },
  list_project_sections: { accepted: [{ project_id: "p" }], refused: [[{ id: "p" }, missing("project_id")]] },
  list_project_workflow_states: { accepted: [{ project_id: "p" }], refused: [[{}, missing("project_id")]] },
  add_project_section: { accepted: [{ project_id: "p", name: "" }], refused: [[{ project_id: "p" }, missing("name")]] },
  rename_project_section: {
    accepted: [{ project_id: "p", section_id: "s", name: "n" }],
    refused: [[{ name: "n" }, missing("project_id")], [{ project_id: "p", name: "n" }, missing("section_id")]],
  },
  reorder_project_sections: {
    accepted: [{ project_id: "p", ordered_section_ids: ["a", "a"] }],
    refused: [[{ project_id: "p" }, missing("ordered_section_ids")]],
  },
  delete_project_section: {
    accepted: [{ project_id: "p", section_id: "s" }],
    refused: [[{ project_id: "p" }, missing("section_id")]],
  },
  replace_project_workflow_states: {
    accepted: [{ project_id: "p", enabled: false, states: [] },
      { project_id: "p", enabled: true, states: [{ id: null, label: "", behavior: "", color: null, isDefault: 1 }] }],
    acceptedByReader: [{ project_id: "p", enabled: true, states: [[null, "Doing", "ready"]] }],
    refused: [[{ states: [] }, missing("project_id")], [{ project_id: "p", states: [] }, missing("enabled")],
      [{ project_id: "p", enabled: true }, missing("states")],
      [{ project_id: "p", enabled: null, states: [] }, invalid("null", "a boolean")],
      [{ project_id: "p", enabled: "true", states: [] }, invalid(str("true"), "a boolean")],
      [{ project_id: "p", enabled: true, states: null }, invalid("null", "a sequence")],
      [{ project_id: "p", enabled: true, states: { label: "a", behavior: "b" } }, invalid("map", "a sequence")],
      [{ project_id: "p", enabled: true, states: [{}] }, missing("label")],
      [{ project_id: "p", enabled: true, states: [{ label: "a" }] }, missing("behavior")],
      [{ project_id: "p", enabled: true, states: [{ label: "a", behavior: 1 }] }, invalid(int(1), "a string")],
      [{ project_id: "p", enabled: true, states: [{ label: "a", behavior: "b", is_default: null }] },
        invalid("null", "a boolean")],
      [{ project_id: "p", enabled: true, states: ["To do"] }, invalid(str("To do"), WSA)],
      [{ project_id: "p", enabled: true, states: [[null, "a"]] }, `invalid length 2, expected ${WSA} with 5 elements`,
        "readerOnly"],
      [{ project_id: "p", enabled: true, states: [[null, "a", "b", null, false, 1]] },
        "invalid length 6, expected fewer elements in array", "readerOnly"]],
  },
  list_labels: {
    accepted: [{}, { org_id: null, project_id: null }],
    refused: [[{ org_id: 5 }, invalid(int(5), "a string")]],
  },
  create_label: {
    accepted: [{ name: "" }],
    refused: [[{}, missing("name")], [{ name: null }, invalid("null", "a string")]],
  },
  update_label: {
    accepted: [{ id: "l", name: "n" }],
    refused: [[{}, missing("id")], [{ id: "l" }, missing("name")]],
  },
  delete_label: { accepted: [{ id: "l" }], refused: [[{ label_id: "l" }, missing("id")]] },
  merge_label: {
    accepted: [{ source_id: "a", target_id: "b" }],
    refused: [[{}, missing("source_id")], [{ confirm: "true" }, invalid(str("true"), "a boolean")],
      [{ org_id: 1, source_id: 2 }, invalid(int(1), "a string")]],
  },
};

describe("argument records", () => {
  test("every record's schema and reader agree on a table of argument objects", async () => {
    await sim.reset();
    await sim.createAccount();
    const server = await connect(testEnvironment(sim));
    const { tools } = await server.client.listTools();
    const byName = new Map(tools.map((t) => [t.name, t]));
    const ajv = new Ajv2020({ strict: true, validateFormats: false });
    for (const [name, rows] of Object.entries(TABLE)) {
      assert.ok(byName.has(name), `${name} is not advertised`);
      const validate = ajv.compile(byName.get(name).inputSchema);
      for (const args of rows.accepted) {
        assert.ok(validate(args), `${name} schema refuses ${JSON.stringify(args)}: ${ajv.errorsText(validate.errors)}`);
      }
      for (const args of [...rows.accepted, ...(rows.acceptedByReader ?? [])]) {
        // The handler runs: its answer may be a tool failure, never a protocol error.
        const result = await server.client.callTool({ name, arguments: args });
        assert.equal(typeof result.isError, "boolean", `${name} ${JSON.stringify(args)}`);
      }
      for (const [args, message, readerOnly] of rows.refused) {
        if (!readerOnly) assert.ok(!validate(args), `${name} schema accepts ${JSON.stringify(args)}`);
        await assert.rejects(server.client.callTool({ name, arguments: args }), (error) => {
          assert.equal(error.code, -32602, `${name} ${JSON.stringify(args)}`);
          assert.ok(error.message.endsWith(`failed to deserialize parameters: ${message}`),
            `${name} ${JSON.stringify(args)}: ${error.message}`);
          return true;
        });
      }
    }
    await server.close();
  });

  test("the six task state tools advertise one schema; records shared by tools are one title", async () => {
    await sim.reset();
    await sim.createAccount();
    const server = await connect(testEnvironment(sim));
    const { tools } = await server.client.listTools();
    const schemaOf = (name) => tools.find((t) => t.name === name).inputSchema;
    const action = schemaOf("complete_task");
    assert.equal(action.title, "TaskActionArgs");
    for (const name of ["reopen_task", "cancel_task", "skip_task", "pause_task", "resume_task"]) {
      assert.deepEqual(schemaOf(name), action, name);
    }
    assert.deepEqual(schemaOf("list_project_sections"), schemaOf("list_project_workflow_states"));
    assert.deepEqual(schemaOf("list_projects"), { properties: {}, type: "object" });
    const workflow = schemaOf("replace_project_workflow_states");
    assert.deepEqual(workflow.required, ["project_id", "enabled", "states"]);
    assert.deepEqual(workflow.properties.states.items, { $ref: "#/$defs/WorkflowStateArg" });
    assert.deepEqual(workflow.$defs.WorkflowStateArg.required, ["label", "behavior"]);
    assert.equal(workflow.$defs.WorkflowStateArg.properties.is_default.default, false);
    assert.deepEqual(schemaOf("create_task").required, ["title", "project_id"]);
    assert.equal(schemaOf("list_tasks").required, undefined);
    await server.close();
  });
});
