"""The paged task listing and the tasks that the control endpoint puts in place."""
import pytest

import reference_client as ref
from reference_client import call, login

EMAIL = "tess@korvella.example"
PASSWORD = "pw"
FIRST_PAGE = "/api/tasks/?include=all&limit={}&paginationOrder=id"
NEXT_PAGE = FIRST_PAGE + "&cursor={}"
CONTRACT = "x-korvella-pagination-contract"


@pytest.fixture
def token(sim):
    sim.create_account(EMAIL, PASSWORD)
    return login(sim, EMAIL, PASSWORD).json()["accessToken"]


def read_all(sim, token, limit):
    """Follows cursors the way the client does; returns the pages as (ids, cursor)."""
    pages, cursor = [], None
    while True:
        path = FIRST_PAGE.format(limit) if cursor is None else NEXT_PAGE.format(limit, cursor)
        answer = call(sim, "GET", path, token)
        assert answer.status == 200 and answer.header(CONTRACT) == "task-id-v1"
        cursor = answer.header("x-next-cursor")
        pages.append(([t["id"] for t in answer.json()], cursor))
        if cursor is None:
            return pages


def test_no_tasks_is_one_empty_page_without_a_cursor(sim, token):
    assert read_all(sim, token, 200) == [([], None)]


@pytest.mark.parametrize("count,limit,sizes", [
    (5, 2, [2, 2, 1]),
    (4, 2, [2, 2, 0]),  # a full last page carries a cursor; the page after it is empty
    (3, 200, [3]),
    (1, 1, [1, 0]),
])
def test_pages_follow_the_cursor_in_id_order(sim, token, count, limit, sizes):
    made = sorted(t["id"] for t in sim.add_tasks(EMAIL, count=count))
    pages = read_all(sim, token, limit)
    assert [len(ids) for ids, _ in pages] == sizes
    assert [i for ids, _ in pages for i in ids] == made
    assert all(cursor == ids[-1] for ids, cursor in pages[:-1])


def test_the_page_size_cap_gives_short_pages_with_cursors(sim, token):
    sim.add_tasks(EMAIL, count=5)
    sim.configure(maxPageSize=2)
    assert [len(ids) for ids, _ in read_all(sim, token, 200)] == [2, 2, 1]


def test_a_page_does_not_shift_when_tasks_are_added_before_the_cursor(sim, token):
    sim.add_tasks(EMAIL, tasks=[{"id": f"00000000-0000-0000-0000-00000000000{i}"} for i in (2, 4, 6)])
    first = call(sim, "GET", FIRST_PAGE.format(2), token)
    cursor = first.header("x-next-cursor")
    sim.add_tasks(EMAIL, tasks=[{"id": "00000000-0000-0000-0000-000000000001"}])
    rest = call(sim, "GET", NEXT_PAGE.format(2, cursor), token).json()
    assert [t["id"][-1] for t in rest] == ["6"]


def test_an_empty_cursor_starts_from_the_beginning(sim, token):
    sim.add_tasks(EMAIL, count=2)
    assert len(call(sim, "GET", NEXT_PAGE.format(200, ""), token).json()) == 2


def test_a_listing_without_id_order_has_no_contract(sim, token):
    sim.add_tasks(EMAIL, count=3)
    answer = call(sim, "GET", "/api/tasks/", token)
    assert answer.status == 200 and len(answer.json()) == 3
    assert answer.header(CONTRACT) is None and answer.header("x-next-cursor") is None


@pytest.mark.parametrize("query", [
    "?limit=0", "?limit=abc", "?limit=-1", "?limit=1001", "?limit=1&limit=2",
    "?paginationOrder=createdAt", "?cursor=abc",
])
def test_bad_listing_queries_get_400(sim, token, query):
    assert call(sim, "GET", "/api/tasks/" + query, token).status == 400


def test_the_listing_needs_a_token(sim, token):
    assert call(sim, "GET", FIRST_PAGE.format(200)).status == 401


def test_tasks_carry_every_key_in_order_with_unset_values(sim, token):
    [made] = sim.add_tasks(EMAIL, tasks=[{"priority": "High", "dueAt": "2026-06-05T14:00:00Z"}])
    [listed] = call(sim, "GET", FIRST_PAGE.format(200), token).json()
    assert listed == made and len(listed) == 42
    assert list(listed)[:4] == ["id", "encryptedContent", "contentVersion", "isCompleted"]
    assert list(listed)[-2:] == ["createdAt", "completedAt"]
    assert (listed["priority"], listed["dueAt"], listed["recurrenceFrequency"]) == \
        ("High", "2026-06-05T14:00:00Z", "None")
    assert listed["labelDetails"] == [] and listed["encryptedContent"] is None
    assert listed["projectId"] == sim.account(EMAIL)["inboxProjectId"]


def test_task_content_is_sealed_under_the_account_key_and_bound_to_the_task(sim, token):
    [made] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "Write the report", "details": None}}])
    material = call(sim, "GET", "/api/account/key-material", token).json()
    dek = ref.unwrap_dek(material, PASSWORD)
    content = ref.open_sealed_blob(made["encryptedContent"], dek, "task:" + made["id"])
    assert content == {"title": "Write the report", "details": None}
    with pytest.raises(Exception):
        ref.open_sealed_blob(made["encryptedContent"], dek, "task:someone-else")


def test_raw_tasks_are_listed_exactly_as_given(sim, token):
    odd = {"id": "raw-1", "isCompleted": "yes", "Extra": [1, 2]}
    sim.add_tasks(EMAIL, tasks=[odd], raw=True)
    assert call(sim, "GET", FIRST_PAGE.format(200), token).json() == [odd]


def test_unknown_task_fields_need_raw(sim, token):
    with pytest.raises(Exception, match="unknown task fields: Bogus"):
        sim.add_tasks(EMAIL, tasks=[{"Bogus": 1}])


def test_accounts_see_only_their_own_tasks(sim, token):
    sim.create_account("other@korvella.example", PASSWORD)
    sim.add_tasks("other@korvella.example", count=2)
    assert call(sim, "GET", FIRST_PAGE.format(200), token).json() == []


@pytest.mark.parametrize("seal_dek,visible", [(True, 2), (False, 1)])
def test_agents_see_all_tasks_with_the_account_key_else_their_own(sim, token, seal_dek, visible):
    agent = sim.create_agent(EMAIL, sealDek=seal_dek)
    sim.add_tasks(EMAIL, tasks=[{"assigneeAgentId": agent["agent"]["id"]}, {}])
    listed = call(sim, "GET", FIRST_PAGE.format(200), agent["token"]).json()
    assert len(listed) == visible


def test_an_agent_without_the_account_key_works_in_the_projects_shared_with_it_by_their_role(sim):
    """As a member does: the projects of its grants and their tasks, each grant's role, and
    nothing of its account's own (its other projects, what is shared with the account)."""
    other = "olga@korvella.example"
    for email in (EMAIL, other):
        sim.create_account(email, PASSWORD, sharingIdentity=True)
    agents = {role: sim.create_agent(EMAIL, sealDek=False) for role in ("viewer", "commenter", "editor")}
    full = sim.create_agent(EMAIL)
    members = [{"agent": a["agent"]["id"], "role": role} for role, a in agents.items()]
    shed = sim.create_project(EMAIL, name="Shed", shared=True, members=members)["record"]["id"]
    home = sim.create_project(EMAIL, name="Home")["record"]["id"]
    # Olga's project, shared with Tess's account: Tess's agents without the key are no members of it.
    olgas = sim.create_project(other, name="Olga's", shared=True, members=[{"email": EMAIL, "role": "editor"}])
    made = sim.add_tasks(EMAIL, tasks=[{"projectId": shed}, {"projectId": home}]) + \
        sim.add_tasks(other, tasks=[{"projectId": olgas["record"]["id"]}])
    in_shed, in_home, in_olgas = (t["id"] for t in made)
    metadata = {"priority": "High"}
    for role, agent in agents.items():
        as_agent = agent["token"]
        assert [p["id"] for p in call(sim, "GET", "/api/projects/", as_agent).json()] == [shed], role
        assert [t["id"] for t in call(sim, "GET", FIRST_PAGE.format(200), as_agent).json()] == [in_shed], role
        assert call(sim, "GET", f"/api/tasks/{in_shed}", as_agent).status == 200
        for hidden in (in_home, in_olgas):
            assert call(sim, "GET", f"/api/tasks/{hidden}", as_agent).status == 404, (role, hidden)
        wrote = call(sim, "POST", f"/api/tasks/{in_shed}/metadata", as_agent, metadata).status
        assert wrote == (204 if role == "editor" else 403), role
    # With the account key an agent has its account's rights, its grants besides.
    listed = {t["id"] for t in call(sim, "GET", FIRST_PAGE.format(200), full["token"]).json()}
    assert listed == {in_shed, in_home, in_olgas}
    # A grant that ends takes the project and its tasks with it.
    editor = agents["editor"]
    [grant] = [g for g in sim.project(shed)["grants"] if g["memberId"] == editor["agent"]["id"]]
    sim.control("PUT", f"/grants/{grant['id']}/status", {"status": "revoked"})
    assert call(sim, "GET", "/api/projects/", editor["token"]).json() == []
    assert call(sim, "GET", f"/api/tasks/{in_shed}", editor["token"]).status == 404
