"""The shell over the serial line, and the serial ports themselves."""

import hashlib
import random
import socket

UP, LEFT, HOME = "\x1b[A", "\x1b[D", "\x1b[H"


def test_line_editing(shell):
    assert shell.run("echo worlx\x7fd" + LEFT * 5 + "hello ") == "hello world"
    assert shell.run(UP + HOME + "echo ") == "echo hello world"
    assert shell.run("garbage\x15unam\t") == "Zomek"


def test_pipelines_redirection_and_here_documents(shell):
    assert shell.run("seq 2000 | grep 7 | sort -rn | head -n 2") == "1997\n1987"
    assert shell.run("echo a >/tmp/f; echo b >>/tmp/f; ls /none 2>>/tmp/f; wc -l </tmp/f") == "3"

    shell.send("tr a-z A-Z <<END\none $((1 + 1))\nthree\nEND\n")
    shell.expect(r"ONE 2\r\nTHREE\r\n")


def test_commands_that_share_a_redirection_write_one_after_the_other(shell):
    shell.run("mkdir /tmp/r; touch /tmp/r/a")
    both = shell.run("{ ls /tmp/r; ls /initrd; } | cat")
    assert shell.run("{ ls /tmp/r; ls /initrd; } >/tmp/f; cat /tmp/f") == both
    assert shell.run("sh -c 'ls /tmp/r; ls /initrd' >/tmp/f; cat /tmp/f") == both

    errors_too = shell.run("ls /tmp/r /x 2>&1 | cat")
    assert "/x" in errors_too and "a" in errors_too.splitlines()
    assert shell.run("ls /tmp/r /x >/tmp/f 2>&1; cat /tmp/f") == errors_too


def test_ctrl_c_and_background_jobs(shell):
    shell.send("sh -c 'echo started $((6 * 7)); exec sleep 1000'\n")
    shell.expect("started 42")
    shell.send("\x03")
    assert shell.at_prompt().run("echo $?") == "130"

    for _ in range(3):
        shell.send("never run\x03")
        shell.at_prompt()
    assert "status 7" in shell.run("(sleep 0.1; exit 7) & wait $!; echo status $?")


def test_vi(shell):
    shell.send("vi /tmp/note\n")
    shell.expect("/tmp/note 1/1")
    shell.send("ifirst\rsecond\x1b")
    shell.expect(r"- /tmp/note \[Modified\] 2/2")
    shell.send("ddPx:wq\r")
    assert shell.at_prompt().run("cat /tmp/note") == "econd\nfirst"


def test_a_paste_of_64_kb_arrives_complete(shell):
    """The reader starts late, and some of the lines are longer than the tty's queue."""
    rng = random.Random(1)
    lines = ("".join(rng.choices("abcdef 0123", k=rng.choice([0, 70, 70, 70, 5000]))) for _ in range(200))
    text = "\n".join(lines)[:65535] + "\n"
    assert len(text) == 65536

    shell.send("echo go $((6 * 7)); sleep 0.2; md5sum\n")
    shell.expect("go 42")
    shell.send(text + "\x04")
    assert shell.expect(r"(\w{32})  -")[1] == hashlib.md5(text.encode()).hexdigest()


def test_typing_during_the_boot_does_not_jam_the_line(boot):
    machine = boot()
    machine.send("\n" * 40 + "echo alive $((6 * 7))\n")
    machine.expect("alive 42")


def test_each_port_has_its_own_tty(boot, tmp_path):
    """With the console on the screen. COM3 shares its interrupt with COM1."""
    path = tmp_path / "com3"
    with socket.socket(socket.AF_UNIX) as server:
        server.bind(str(path))
        server.listen()
        machine = boot(sercon=False, qemu=["-serial", "null", "-serial", f"unix:{path}"])
        com3, _ = server.accept()

    with com3:
        machine.expect_on_screen("# ?$")
        machine.type("head -n1 /dev/ttyS2 >/dev/ttyS0; head -n1 /dev/ttyS0 >/dev/ttyS2\n")
        com3.sendall(b"from three\r")
        machine.expect("from three\r\n")
        machine.send("from one\r")
        com3.settimeout(60)
        assert com3.makefile("rb").readline() == b"from one\r\n"


def test_any_bytes_typed_arrive_or_are_edited_away(shell):
    """Raw, every byte arrives as it was sent; canonical, control characters do their work."""
    rng = random.Random(2)
    noise = bytes(rng.randrange(256) for _ in range(65536)).decode("latin-1")

    shell.send("stty raw -iexten; echo raw $((6 * 7)); head -c 65536 >/tmp/noise; stty sane; md5sum </tmp/noise\n")
    shell.expect("raw 42")
    shell.send(noise)
    assert shell.expect(r"(\w{32})  -")[1] == hashlib.md5(noise.encode("latin-1")).hexdigest()

    shell.at_prompt().send("stty -isig; echo canonical $((6 * 7)); wc -c; stty sane; echo back $((6 * 7))\n")
    shell.expect("canonical 42")
    shell.send(noise.replace("\x04", "") + "\n\x04")
    shell.expect(r"\d+\s+back 42")
