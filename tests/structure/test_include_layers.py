"""The folders of src/ form a stack: a folder includes only folders below it.

Lowest first: base; platform, crypto, json; records; api; endpoints; session;
core; cli and mcp (cli may include mcp, for the `mcp` command). The two mains at
the top of src/ may include anything. Only src/crypto includes libsodium.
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
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/', re.MULTILINE)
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
