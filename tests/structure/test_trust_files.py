"""The trust files (the keys this machine pinned, the key epochs it saw and made, the notes of
work it owes) are opened by one module, src/core/trust, and every path that seals goes
through it: no other source file names a trust file or reaches for the configuration folder
the session carries (`state_dir`), which only the session itself sets."""
import pathlib
import re

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"
TRUST = pathlib.Path("core") / "trust"
TABLE = TRUST / "trust_files.hpp"
# Where the session is made: it names the folder, and nothing else there reads it.
SETS_THE_FOLDER = {pathlib.Path("session")}

FILE_CONSTANT = re.compile(r'inline constexpr TrustFile (k_\w+)\{"([^"]+)"')
TABLE_ROW = re.compile(r"inline constexpr TrustFile k_trust_files\[\] = \{([^}]*)\}")


def trust_files(src):
    """(constant, file name) of every trust file the module declares, and the table's rows."""
    text = (src / TABLE).read_text(encoding="utf-8")
    return FILE_CONSTANT.findall(text), [row.strip() for row in TABLE_ROW.search(text).group(1).split(",")]


def sources(src):
    for path in sorted(src.rglob("*")):
        if path.suffix in (".hpp", ".cpp", ".in") and path.is_file():
            yield path.relative_to(src), path.read_text(encoding="utf-8")


def trespasses(src):
    """Each source file outside core/trust that names a trust file, or that reads the session's
    configuration folder without being where the session is made: (file, what)."""
    names = [name for _, name in trust_files(src)[0]]
    found = []
    for relative, text in sources(src):
        if relative.parts[:2] == TRUST.parts:
            continue
        found += [(str(relative), name) for name in names if name in text]
        if "state_dir" in text and pathlib.Path(relative.parts[0]) not in SETS_THE_FOLDER:
            found.append((str(relative), "state_dir"))
    return found


def test_every_trust_file_is_a_row_of_the_table():
    declared, rows = trust_files(SRC)
    assert declared, "no trust file declared in " + str(TABLE)
    assert sorted(constant for constant, _ in declared) == sorted(rows)


def test_no_other_source_file_opens_a_trust_file():
    assert trespasses(SRC) == []


def test_a_file_that_names_a_trust_file_or_the_folder_is_found(tmp_path):
    (tmp_path / TRUST).mkdir(parents=True)
    (tmp_path / TABLE).write_text((SRC / TABLE).read_text(encoding="utf-8"), encoding="utf-8")
    files = {
        "core/trust/key_ledger.cpp": 'read("advanced-key-epochs"); session.state_dir;\n',  # the module's own
        "core/sharing/notes.cpp": 'const auto p = *session.state_dir / "pinned-peer-keys";\n',
        "core/tasks/x.cpp": "if (session.state_dir) {}\n",
        "session/open.cpp": ".state_dir = platform::config_dir(),\n",
        "cli/y.cpp": '"pending-key-advances.json"\n',
    }
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text, encoding="utf-8")
    assert trespasses(tmp_path) == [
        ("cli/y.cpp", "pending-key-advances.json"),
        ("core/sharing/notes.cpp", "pinned-peer-keys"),
        ("core/sharing/notes.cpp", "state_dir"),
        ("core/tasks/x.cpp", "state_dir"),
    ]
