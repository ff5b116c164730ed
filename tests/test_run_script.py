"""scripts/run takes a user's own programs only if they can run, and says why when not."""

import importlib.machinery
import importlib.util
import subprocess

import pytest
from machine import BUILD, ROOT

loader = importlib.machinery.SourceFileLoader("run_script", str(ROOT / "scripts/run"))
run_script = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
loader.exec_module(run_script)

HELLO = "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n"

PROGRAMS = [
    # name, compiler and options, what scripts/run says of it
    ("musl", [BUILD / "bin/zomek-cc"], None),
    ("dynamic", ["gcc", "-m32"], "is dynamically linked"),
    ("glibc", ["gcc", "-m32", "-static"], "is linked with glibc"),
    ("wide", ["gcc", "-m64", "-static"], "is a 64-bit program"),
]


@pytest.mark.parametrize("name, compiler, reason", PROGRAMS, ids=[row[0] for row in PROGRAMS])
def test_a_program_that_cannot_run_is_refused_with_the_reason(tmp_path, name, compiler, reason):
    (tmp_path / "hello.c").write_text(HELLO)
    program = tmp_path / name
    subprocess.run([*compiler, "hello.c", "-o", program], cwd=tmp_path, check=True)

    found = run_script.why_it_cannot_run(program)
    if reason is None:
        assert found is None
        return

    assert found.startswith(reason)
    with pytest.raises(SystemExit) as refusal:
        run_script.check_added_file(program)
    assert reason in str(refusal.value) and f"zomek-cc {name}.c -o {name}" in str(refusal.value)


def test_files_that_are_no_programs_pass_and_a_damaged_one_does_not(tmp_path):
    text, damaged = tmp_path / "notes.txt", tmp_path / "damaged"
    text.write_text("not a program\n")
    damaged.write_bytes(b"\x7fELF\x01\x01\x01" + bytes(9))

    assert run_script.why_it_cannot_run(text) is None
    assert run_script.why_it_cannot_run(damaged) == "is a damaged ELF file"
