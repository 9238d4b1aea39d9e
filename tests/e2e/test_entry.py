"""The program entry: version, help and usage errors."""
import re


def test_version_prints_on_stdout_and_exits_zero(korvella):
    r = korvella("--version")
    assert r.returncode == 0
    assert re.fullmatch(r"korvella 0\.1\.68 \([0-9a-f]{12}, \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\)\n", r.stdout)
    assert r.stderr == ""
