"""The folders of src/ form a stack: a folder includes only folders below it.

Lowest first: base; platform, crypto, json; records; api; endpoints; session;
core; cli and mcp (cli may include mcp, for the `mcp` command). The two mains at
the top of src/ may include anything. Only src/crypto includes libsodium.

Inside src/core the areas form a stack of their own, in the same way (CORE_AREA);
the files directly in src/core belong to no area.
"""
import pathlib
import re

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"

LAYER = {
    "base": 0,
    "platform": 1, "crypto": 1, "json": 1,
    "records": 2,
    "api": 3,
    "endpoints": 4,
    "session": 5,
    "core": 6,
    "cli": 7, "mcp": 7,
}
SIDEWAYS = {("cli", "mcp")}
CORE_AREA = {
    "view": 0,
    "trust": 1,
    "sharing": 2,
    "organizations": 3,
    "account": 4, "agents": 4, "habits": 4, "labels": 4, "planning": 4, "projects": 4, "update": 4,
    "calendars": 5, "tasks": 5,
    "automation": 6, "portability": 6, "search": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/', re.MULTILINE)
CORE_INCLUDE = re.compile(r'^\s*#\s*include\s+"core/([^"/]+)/', re.MULTILINE)
SODIUM = re.compile(r'^\s*#\s*include\s+<sodium[./]', re.MULTILINE)


def wrong_includes(src):
    """Each include that goes up or sideways in the stack: (file, folder included)."""
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".in") or len(path.relative_to(src).parts) < 2:
            continue
        folder = path.relative_to(src).parts[0]
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target == folder or target not in LAYER:
                continue
            if folder not in LAYER or (LAYER[target] >= LAYER[folder] and (folder, target) not in SIDEWAYS):
                found.append((str(path.relative_to(src)), target))
    return found


def wrong_core_includes(src):
    """Each include from one area of src/core to another at its level or above: (file, area included)."""
    core = src / "core"
    found = []
    for path in sorted(core.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".in") or len(path.relative_to(core).parts) < 2:
            continue
        area = path.relative_to(core).parts[0]
        for target in CORE_INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target != area and (area not in CORE_AREA or target not in CORE_AREA
                                   or CORE_AREA[target] >= CORE_AREA[area]):
                found.append((str(path.relative_to(src)), target))
    return found


def sodium_outside_crypto(src):
    """Each source file outside src/crypto that includes libsodium directly."""
    return [str(path.relative_to(src)) for path in sorted(src.rglob("*"))
            if path.suffix in (".hpp", ".cpp") and path.relative_to(src).parts[0] != "crypto"
            and SODIUM.search(path.read_text(encoding="utf-8"))]


def test_every_folder_has_its_place_in_the_stack():
    folders = {p.name for p in SRC.iterdir() if p.is_dir()}
    assert folders <= set(LAYER), sorted(folders - set(LAYER))


def test_every_include_goes_down_the_stack():
    assert wrong_includes(SRC) == []


def test_an_include_up_or_sideways_is_found(tmp_path):
    files = {
        "base/a.hpp": '#include "crypto/b.hpp"\n',        # up
        "crypto/b.cpp": '#include "json/c.hpp"\n',        # sideways
        "cli/d.cpp": '#include "mcp/e.hpp"\n#include "core/f.hpp"\n#include "cli/g.hpp"\n',
        "mcp/e.cpp": '#include "cli/d.hpp"\n',            # the one sideways step is cli's only
        "session/h.cpp": '#  include "core/i.hpp"\n',
        "korvella_mcp_main.cpp": '#include "mcp/e.hpp"\n',
    }
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text, encoding="utf-8")
    assert wrong_includes(tmp_path) == [
        ("base/a.hpp", "crypto"),
        ("crypto/b.cpp", "json"),
        ("mcp/e.cpp", "cli"),
        ("session/h.cpp", "core"),
    ]


def test_every_area_of_core_has_its_place_in_its_stack():
    areas = {p.name for p in (SRC / "core").iterdir() if p.is_dir()}
    assert areas == set(CORE_AREA), (sorted(areas - set(CORE_AREA)), sorted(set(CORE_AREA) - areas))


def test_every_include_among_the_areas_of_core_goes_down():
    assert wrong_core_includes(SRC) == []


def test_an_include_up_or_sideways_among_the_areas_of_core_is_found(tmp_path):
    files = {
        "core/sharing/a.cpp": '#include "core/organizations/b.hpp"\n#include "core/trust/c.hpp"\n',  # up, down
        "core/labels/d.cpp": '#include "core/projects/e.hpp"\n#include "core/labels/f.hpp"\n',   # sideways, own
        "core/view/g.cpp": '#include "core/op_outcome.hpp"\n#  include "core/search/h.hpp"\n',
        "core/tasks/i.cpp": '#include "core/organizations/j.hpp"\n#include "core/newarea/k.hpp"\n',
        "core/op_outcome.cpp": '#include "core/projects/l.hpp"\n',                           # no area
        "cli/m.cpp": '#include "core/search/n.hpp"\n',
    }
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text, encoding="utf-8")
    assert wrong_core_includes(tmp_path) == [
        ("core/labels/d.cpp", "projects"),
        ("core/sharing/a.cpp", "organizations"),
        ("core/tasks/i.cpp", "newarea"),
        ("core/view/g.cpp", "search"),
    ]


def test_only_crypto_includes_libsodium(tmp_path):
    assert sodium_outside_crypto(SRC) == []
    files = {
        "crypto/a.cpp": "#include <sodium.h>\n",
        "platform/b.cpp": "#include <fcntl.h>\n#  include <sodium.h>\n",
        "base/c.cpp": "#include <sodium/crypto_generichash.h>\n",
        "session/d.cpp": '#include "crypto/a.hpp"\n',
    }
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text, encoding="utf-8")
    assert sodium_outside_crypto(tmp_path) == ["base/c.cpp", "platform/b.cpp"]
