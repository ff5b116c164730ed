"""Booting on 32-bit UEFI firmware, through the loader in efi/."""

import shutil

import pytest
from machine import BUILD, make_ramdisk, plain

FIRMWARE = "/usr/share/OVMF/OVMF32"
NO_RUNTIME_SERVICES = "UEFI runtime services are outside the linear map"

# The CMOS driver reads this year as 1985, and the firmware reads it right.
CLOCK = "2085-03-04T05:06:07"


@pytest.fixture
def boot_uefi(boot, tmp_path):
    def start(memory):
        (tmp_path / "EFI/BOOT").mkdir(parents=True)
        shutil.copy(BUILD / "efi/BOOTIA32.EFI", tmp_path / "EFI/BOOT")
        shutil.copy(BUILD / "zomek", tmp_path)
        make_ramdisk(tmp_path / "initrd.img", [*(BUILD / "initrd").iterdir(), BUILD / "guest/touch_low_memory"])
        (tmp_path / "cmdline").write_text("-sercon")

        drives = [
            f"if=pflash,readonly=on,file={FIRMWARE}_CODE_4M.secboot.fd",
            f"if=pflash,snapshot=on,file={FIRMWARE}_VARS_4M.fd",
            f"if=virtio,readonly=on,file=fat:{tmp_path}",
        ]
        options = ["-machine", "q35,smm=on", "-rtc", f"base={CLOCK}"]
        options += [word for drive in drives for word in ("-drive", f"format=raw,{drive}")]

        machine = boot(loader=None, memory=memory, qemu=options)
        machine.expect("Multiboot: detected the ZOMEK_EFI bootloader", timeout=180)
        return machine.at_prompt()

    return start


@pytest.mark.parametrize("memory, year", [(256, "2085"), (1024, "1985")], ids=["firmware clock", "firmware out of reach"])
def test_uefi_boot(boot_uefi, memory, year):
    machine = boot_uefi(memory)

    assert (NO_RUNTIME_SERVICES in plain(machine.log)) == (year == "1985")
    assert machine.run("date +%Y-%m-%d") == f"{year}-03-04"
    assert machine.run("ls /dev/fb0") == "/dev/fb0"
    # The firmware's regions were mapped one to one while it moved; no process may find those tables.
    assert machine.run("touch_low_memory") == "the break reaches 0x10000000"

    machine.qmp("system_powerdown")
    assert machine.wait_for_exit() == 0
