"""Documents that are derived from the sources must be up to date."""

import syscall_doc


def test_the_list_of_system_calls_is_current():
    assert syscall_doc.DOC.read_text() == syscall_doc.render(), "run scripts/syscall_doc.py"
