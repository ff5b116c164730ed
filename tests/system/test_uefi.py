"""Booting on 32-bit UEFI firmware, through the loader in efi/."""

import shutil

import pytest
from PIL import Image
from machine import BUILD, make_ramdisk, plain
from test_framebuffer import TEST_CARD, Console, show_test_card

FIRMWARE = "/usr/share/OVMF/OVMF32"
NO_RUNTIME_SERVICES = "UEFI runtime services are outside the linear map"

# The CMOS driver reads this year as 1985, and the firmware reads it right.
CLOCK = "2085-03-04T05:06:07"


@pytest.fixture
def boot_uefi(boot, tmp_path):
    def start(memory, mode="800x600", cmdline="-sercon", add=()):
        (tmp_path / "EFI/BOOT").mkdir(parents=True)
        shutil.copy(BUILD / "efi/BOOTIA32.EFI", tmp_path / "EFI/BOOT")
        shutil.copy(BUILD / "zomek", tmp_path)
        make_ramdisk(tmp_path / "initrd.img", [*(BUILD / "initrd").iterdir(), *add])
        (tmp_path / "cmdline").write_text(cmdline)
        (tmp_path / "mode").write_text(mode)

        drives = [
            f"if=pflash,readonly=on,file={FIRMWARE}_CODE_4M.secboot.fd",
            f"if=pflash,snapshot=on,file={FIRMWARE}_VARS_4M.fd",
            f"if=virtio,readonly=on,file=fat:{tmp_path}",
        ]
        options = ["-machine", "q35,smm=on", "-rtc", f"base={CLOCK}"]
        options += [word for drive in drives for word in ("-drive", f"format=raw,{drive}")]

        machine = boot(loader=None, memory=memory, qemu=options)
        if "-sercon" in cmdline:
            machine.expect("Multiboot: detected the ZOMEK_EFI bootloader", timeout=180)
        return machine

    return start


@pytest.mark.parametrize("memory, year", [(256, "2085"), (1024, "1985")], ids=["firmware clock", "firmware out of reach"])
def test_uefi_boot(boot_uefi, memory, year):
    machine = boot_uefi(memory, add=[BUILD / "guest/touch_low_memory"]).at_prompt()

    assert (NO_RUNTIME_SERVICES in plain(machine.log)) == (year == "1985")
    assert machine.run("date +%Y-%m-%d") == f"{year}-03-04"
    assert machine.run("ls /dev/fb0") == "/dev/fb0"
    # The firmware's regions were mapped one to one while it moved; no process may find those tables.
    assert machine.run("touch_low_memory") == "the break reaches 0x10000000"

    machine.qmp("system_powerdown")
    assert machine.wait_for_exit() == 0


def framebuffer(machine):
    """The kernel's description of the screen: address, size, pitch, width and height."""
    fb = machine.read_variable("fb")
    paddr, _, size, pitch, _, width, height = (fb >> 32 * n & 0xFFFFFFFF for n in range(7))
    return paddr, size, pitch, width, height


def drawn_picture(machine):
    """The pixels as the kernel lays them out, whatever the emulator makes of them."""
    paddr, size, pitch, width, height = framebuffer(machine)
    if not size:
        return Image.new("RGB", (1, 1))  # the kernel has yet to read its boot record
    return Image.frombuffer("RGB", (width, height), machine.read_memory(paddr, size), "raw", "BGRX", pitch, 1)


# Vector stores need lines of a multiple of 32 bytes. The firmware offers a screen 1366 pixels wide,
# which no BIOS mode is; the emulator itself shows only 1360 of them.
def test_a_screen_of_unaligned_lines(boot_uefi, tmp_path_factory):
    card = tmp_path_factory.mktemp("card") / "card"
    card.write_text(TEST_CARD)

    machine = boot_uefi(256, "1366x768", cmdline="", add=[card])
    console = Console(None, font="16x32", machine=machine, look=lambda: drawn_picture(machine))
    show_test_card(console, 1366, 768, fast=True)
    assert framebuffer(machine)[2:] == (1366 * 4, 1366, 768)
