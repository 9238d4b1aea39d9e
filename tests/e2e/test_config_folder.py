"""The configuration folder where another local user has a say. korvella never changes the mode
of a shared sticky folder or of another user's: it refuses them. Nor does it use a folder under
a directory another user could change, who could rename the folder away (korvella would then
start again with no pins) or put one of their own in its place. Every command that writes
there checks it, `auth login` with the file store before anything is asked or sent; a folder
right under /tmp, or under a sticky parent, passes. Another user is modelled by handing the
folder to uid 65534 (nobody), which takes root. A parent that a group may write passes only
when no account but its owner and root is in the group, as a member or by its primary group (a
group of the owner's own, or root's); groups and accounts made for the test show it, with
korvella run as one of them (Jo)."""
import grp
import os
import shutil
import stat
import tempfile

import pytest

from auth_support import kv  # noqa: F401
from local_accounts import Account, Korvella, local_accounts  # noqa: F401
from task_cli_support import EMAIL, PASSWORD
from trust_support import MARK

NOBODY = 65534
CONFIG_ERROR = "korvella: configuration error: "


def sticky_refusal(folder):
    return (f"{CONFIG_ERROR}the configuration folder {folder} is sticky and others can write it: it is shared on "
            "purpose, and korvella does not make it owner-only, which would shut its other users out; use a folder "
            "of your own (KORVELLA_CONFIG_DIR)\n")


def parent_refusal(parent, folder, why):
    return (f"{CONFIG_ERROR}{parent} (a parent of the configuration folder {folder}) {why}; another user could "
            "replace the folder. Set KORVELLA_CONFIG_DIR to a folder under a parent only you and root can change\n")


def folder_at(path, mode, owner=None):
    os.makedirs(path, exist_ok=True)
    os.chmod(path, mode)
    if owner is not None:
        os.chown(path, owner, owner)
    return str(path)


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.fixture
def accounts(sim):
    for email in (EMAIL, MARK):
        sim.create_account(email, PASSWORD, sharingIdentity=True)


@pytest.fixture
def another_user():
    if os.geteuid() != 0:
        pytest.skip("handing a folder to another user takes root")
    return NOBODY


class Machine:
    """Ada on a machine whose configuration folder is `folder`."""

    def __init__(self, kv, folder):
        self.kv, self.folder = kv, str(folder)

    def run(self, *args, **kw):
        return self.kv.korvella(*args, extra_env={"KORVELLA_CONFIG_DIR": self.folder}, **kw)

    def login(self):
        return self.run("auth", "login", "--email", EMAIL, input=PASSWORD + "\n")

    def share_a_task(self, sim, title="Shared"):
        [task] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": title}}])
        return self.run("share", "task", task["id"], MARK)


def refused_before_sending(sim, result, text):
    assert (result.returncode, result.stderr, result.stdout) == (6, text, ""), result
    assert [r for r in sim.requests() if r["method"] != "GET"] == []


def test_a_shared_sticky_folder_is_refused_and_keeps_its_mode(sim, kv, accounts, tmp_path):
    shared = folder_at(tmp_path / "shared", 0o1777)
    sim.clear_requests()
    refused_before_sending(sim, Machine(kv, shared).login(), sticky_refusal(shared))
    assert (mode_of(shared), os.listdir(shared)) == (0o1777, [])
    assert sim.requests() == []  # not even the login

    # A folder made shared after the machine logged in: the pins are not kept there either.
    later = Machine(kv, tmp_path / "later")
    assert later.login().returncode == 0
    os.chmod(later.folder, 0o1777)
    sim.clear_requests()
    refused_before_sending(sim, later.share_a_task(sim), sticky_refusal(later.folder))
    assert mode_of(later.folder) == 0o1777


@pytest.mark.parametrize("mode", [0o700, 0o777], ids=["0700", "0777"])
def test_a_folder_of_another_user_is_refused_by_auth_login_and_keeps_its_mode(sim, kv, accounts, another_user,
                                                                               tmp_path, mode):
    theirs = folder_at(tmp_path / "theirs", mode, owner=another_user)
    sim.clear_requests()
    refused_before_sending(sim, Machine(kv, theirs).login(), (
        f"{CONFIG_ERROR}the configuration folder {theirs} belongs to another user, who could read and replace the "
        "credentials kept there; use a folder of your own (KORVELLA_CONFIG_DIR)\n"))
    assert (mode_of(theirs), os.listdir(theirs)) == (mode, [])


def parent_open_to_all(tmp_path):
    """(the folder as configured, the parent named): a parent anyone may write."""
    return tmp_path / "open" / "cfg", folder_at(tmp_path / "open", 0o777)


def parent_of_another_user(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("handing a folder to another user takes root")
    return tmp_path / "theirs" / "cfg", folder_at(tmp_path / "theirs", 0o755, owner=NOBODY)


def link_to_a_parent_open_to_all(tmp_path):
    """The folder reached through a link from a safe place: judged where it really is."""
    real = folder_at(tmp_path / "open", 0o777)
    os.symlink(real, tmp_path / "link")
    return tmp_path / "link" / "cfg", real


@pytest.mark.parametrize("place, why", [
    (parent_open_to_all, "can be written by others and is not sticky"),
    (parent_of_another_user, "belongs to uid 65534, neither you nor root"),
    (link_to_a_parent_open_to_all, "can be written by others and is not sticky"),
], ids=["open to all", "another user's", "through a link"])
def test_a_folder_under_a_parent_another_user_could_change_is_refused(sim, kv, accounts, tmp_path, place, why):
    folder, parent = place(tmp_path)
    sim.clear_requests()
    refused_before_sending(sim, Machine(kv, folder).login(), parent_refusal(parent, folder, why))
    assert not os.path.exists(folder)


def test_a_machine_whose_parent_becomes_writable_by_others_keeps_no_pins_there(sim, kv, accounts, tmp_path):
    parent = folder_at(tmp_path / "parent", 0o755)
    machine = Machine(kv, tmp_path / "parent" / "cfg")
    assert machine.login().returncode == 0
    assert machine.share_a_task(sim, "Before").returncode == 0  # Mark is pinned
    # Now anyone could rename the folder, pins and all, away.
    os.chmod(parent, 0o777)
    sim.clear_requests()
    refused_before_sending(sim, machine.share_a_task(sim, "After"),
                           parent_refusal(parent, machine.folder, "can be written by others and is not sticky"))


@pytest.fixture
def folder_right_under_tmp():
    folder = tempfile.mkdtemp(prefix="korvella-e2e-", dir="/tmp")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def test_folders_under_tmp_and_sticky_or_group_writable_parents_pass(sim, kv, accounts, tmp_path,
                                                                     folder_right_under_tmp):
    folders = [folder_right_under_tmp,
               os.path.join(folder_at(tmp_path / "like-tmp", 0o1777), "cfg"),
               os.path.join(folder_at(tmp_path / "team", 0o775), "cfg")]
    for folder in folders:
        machine = Machine(kv, folder)
        assert machine.login().returncode == 0, folder
        shared = machine.share_a_task(sim)
        assert shared.returncode == 0, (folder, shared.stderr)
        assert mode_of(folder) == 0o700 and "pinned-peer-keys" in os.listdir(folder), folder


@pytest.fixture(scope="module")
def groups(local_accounts):
    """Jo, who runs korvella, with a group of Jo's own; Eve; and the groups a parent of Jo's may
    have: one that lists Jo alone, one that lists Jo and Eve, one that lists nobody but is Eve's
    primary group, root's own, one that lists root and Jo, one that lists root and Eve, and a gid
    the system does not name."""
    jo, root = local_accounts.user("jo"), Account("root")
    crew = local_accounts.group("crew")
    eve = local_accounts.user("eve", primary=crew)
    unnamed = 64000
    while any(g.gr_gid == unnamed for g in grp.getgrall()):
        unnamed += 1
    return {"jo": jo, "eve": eve, "own": jo.gid, "solo": local_accounts.group("solo", members=[jo]),
            "team": local_accounts.group("team", members=[jo, eve]), "crew": crew, "root's": root.gid,
            "with root": local_accounts.group("admins", members=[root, jo]),
            "root and eve": local_accounts.group("wheel", members=[root, eve]), "unnamed": unnamed}


def parent_with_group(groups, local_accounts, group):
    """A folder of Jo's that `group` may write, as a team's folder is made (0775)."""
    jo = groups["jo"]
    parent = os.path.join(local_accounts.home(jo), "team")
    os.mkdir(parent)
    os.chown(parent, jo.uid, group if isinstance(group, int) else group.gr_gid)
    os.chmod(parent, 0o775)
    return parent


def group_reasons(groups):
    """Each group of a parent and what the refusal says of it; None: the parent passes."""
    team, crew, eve = groups["team"], groups["crew"], groups["eve"]
    return {
        "own": None,
        "solo": None,
        "team": f"can be written by the group {team.gr_name}, of which {eve.name} is a member too",
        "crew": f"can be written by the group {crew.gr_name}, which is also the primary group of {eve.name}",
        # Root may write the parent whatever its group: a group it shares with Jo opens it to nobody.
        "root's": None,
        "with root": None,
        "root and eve": f"can be written by the group {groups['root and eve'].gr_name}, of which {eve.name} is a "
                        "member too",
        "unnamed": (f"can be written by the group of gid {groups['unnamed']}, which the system's group database "
                    "does not name"),
    }


def test_a_parent_a_group_may_write_passes_only_when_no_other_account_is_in_the_group(sim, accounts, groups,
                                                                                      local_accounts):
    for group, why in group_reasons(groups).items():
        parent = parent_with_group(groups, local_accounts, groups[group])
        folder = os.path.join(parent, "jo-cfg")
        jo = Korvella(groups["jo"], os.path.dirname(parent), sim.url)
        sim.clear_requests()
        r = jo("auth", "login", "--email", EMAIL, input=PASSWORD + "\n", extra_env={"KORVELLA_CONFIG_DIR": folder})
        if why is None:
            assert r.returncode == 0, (group, r.stderr)
            assert mode_of(folder) == 0o700, group
        else:
            refused_before_sending(sim, r, parent_refusal(parent, folder, why))
            assert not os.path.exists(folder), group


def test_a_parent_that_comes_to_a_group_another_account_is_in_keeps_no_pins_there(sim, accounts, groups,
                                                                                  local_accounts):
    parent = parent_with_group(groups, local_accounts, groups["own"])
    jo = Korvella(groups["jo"], os.path.dirname(parent), sim.url)
    jo.env["KORVELLA_CONFIG_DIR"] = folder = os.path.join(parent, "jo-cfg")
    jo.login(EMAIL, PASSWORD)

    def share(title):
        [task] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": title}}])
        return jo("share", "task", task["id"], MARK)

    shared = share("Before")  # under a group of Jo's own: Mark is pinned
    assert shared.returncode == 0, shared.stderr
    assert "pinned-peer-keys" in os.listdir(folder)
    # Now Eve, in the team, could rename the folder away, pins and all, and hand Jo a key of her choosing.
    os.chown(parent, groups["jo"].uid, groups["team"].gr_gid)
    sim.clear_requests()
    refused_before_sending(sim, share("After"), parent_refusal(parent, folder, group_reasons(groups)["team"]))
