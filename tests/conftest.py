"""What all tests share: the options of scripts/test, and the `boot` fixture."""

import pytest
from machine import Machine


def pytest_addoption(parser):
    parser.addoption("--long", action="store_true", help="also run the tests that take minutes")
    parser.addoption("--linux", action="store_true", help="run the guest programs on Linux")


def pytest_collection_modifyitems(config, items):
    if config.getoption("--linux"):
        items[:] = [item for item in items if item.originalname == "test_guest_suite"]

    for item in items:
        if item.get_closest_marker("long") and not config.getoption("--long"):
            item.add_marker(pytest.mark.skip(reason="takes minutes: scripts/test --long"))


@pytest.fixture
def boot(tmp_path_factory):
    """Starts machines, with the arguments of Machine, and stops them when the test ends."""
    machines = []

    def start(*args, **options):
        machines.append(Machine(tmp_path_factory.mktemp("machine"), *args, **options))
        return machines[-1]

    yield start
    for machine in machines:
        machine.close()


@pytest.fixture
def shell(boot):
    """A machine at the shell's prompt on its serial console."""
    return boot().at_prompt()
