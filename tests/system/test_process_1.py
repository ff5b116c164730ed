"""The first program: what happens when it cannot start, when it ends and when it stops the machine."""

import pytest
from machine import BUILD, plain


@pytest.mark.parametrize(
    "ending, message",
    [
        ("kill-all", r"Init exited with code: 3"),
        ("fault", r"Init terminated by signal SIGSEGV\[11\]"),
    ],
)
def test_the_end_of_process_1_is_a_panic(boot, ending, message):
    boot(f"-- /initrd/bin/as_init {ending}", add=["as_init"], exit_port=False, may_panic=True).expect(message)


@pytest.mark.parametrize(
    "offset, value, message",
    [
        (18, 40, "wrong arch ELF"),  # e_machine: ARM
        (52, 3, "a dynamic executable"),  # the first p_type: PT_INTERP
    ],
)
def test_a_first_program_that_cannot_run_is_named(boot, tmp_path, offset, value, message):
    program = bytearray((BUILD / "guest/as_init").read_bytes())
    program[offset] = value
    (tmp_path / "unfit").write_bytes(program)

    machine = boot("-- /initrd/bin/unfit", add=[tmp_path / "unfit"], may_panic=True)
    machine.expect(f"ERROR: Pid 0 tried to execute {message}: /initrd/bin/unfit")
    machine.expect(r"KERNEL PANIC.*execve\S* failed")


@pytest.mark.parametrize(
    "command, last_words",
    [
        ("4321FEDC", "Halting the system"),
        ("01234567", "Rebooting the machine"),
        ("A1B2C3D4", "Rebooting the machine"),
        ("CDEF0123", None),
    ],
    ids=["power_off", "restart", "restart2", "halt"],
)
def test_reboot_call_first_stops_the_other_processes(boot, command, last_words):
    machine = boot(f"-- /initrd/bin/as_init {command}", add=["as_init"])
    machine.expect(r"The system is shutting down\..*Stopping TID 2\b.*Shutdown complete\.")
    assert plain(machine.log).count("Stopping TID") == 1

    if last_words:
        machine.expect(last_words)
        assert machine.wait_for_exit() == 0
    else:
        registers = lambda: machine.qmp("human-monitor-command", **{"command-line": "info registers"})
        machine.wait_until(lambda: "HLT=1" in registers(), "the processor to halt")


@pytest.mark.parametrize("command, last_words", [("poweroff", "Halting the system"), ("reboot", "Rebooting the machine")])
def test_the_shell_stops_the_machine_through_process_1(shell, command, last_words):
    shell.send(command + "\n")
    shell.expect(r"The system is shutting down\..*Shutdown complete\.")
    shell.expect(last_words)
    assert shell.wait_for_exit() == 0


def test_a_shell_that_ends_is_started_again_and_its_orphans_are_collected(shell):
    shell.send("sleep 0.3 & echo pid $$; exit\n")
    first = shell.expect(r"pid (\d+)")[1]
    second = shell.at_prompt().run("sleep 0.5; echo $$")
    assert second != first

    processes = shell.run("ps")
    assert "sleep" not in processes and len(processes.splitlines()) == 2 + 3  # init, sh and ps


def test_process_1_outlives_the_process_that_took_all_memory(boot):
    machine = boot("-- /initrd/bin/as_init oom", add=["as_init"], memory=16)
    machine.expect(r"Out-of-memory: killing pid (\d+)")
    machine.expect("Halting the system")
    assert machine.wait_for_exit() == 0
    assert "killing pid 1\n" not in plain(machine.log)
