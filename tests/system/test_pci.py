"""/syst against the emulator's own account of its PCI devices."""

import zlib

import pytest
from tree_description import read_description

DEVICES = [
    "pci-bridge,id=outer,chassis_nr=1,addr=8",
    "pci-bridge,id=inner,chassis_nr=2,bus=outer,addr=1",
    "pci-serial,bus=inner,addr=1f.0,multifunction=on",
    "pci-ohci,bus=inner,addr=1f.5",
    "pci-testdev,bus=outer,addr=2",
]
HARDWARE_CLASSES = {0x01: "storage", 0x03: "display", 0x06: "bridge", 0x07: "comm", 0x0C: "serbus"}


def functions(devices):
    for device in devices:
        yield f"0000:{device['bus']:02x}:{device['slot']:02x}.{device['function']}", device
        yield from functions(device.get("pci_bridge", {}).get("devices", []))


@pytest.mark.parametrize("board, by_ecam", [("pc", False), ("q35", True)])
def test_syst_shows_every_pci_function(boot, board, by_ecam):
    options = ["-machine", board, *(word for device in DEVICES for word in ("-device", device))]
    machine = boot("-- /initrd/bin/describe_tree /syst", add=["describe_tree"], qemu=options)
    tree = read_description(machine, "/syst")
    expected = dict(functions(machine.qmp("query-pci")[0]["devices"]))

    def holds(path, text):
        return tree[path][4] == str(zlib.adler32(text.encode()))

    assert ("PCI: ACPI table MCFG found" in machine.log) == by_ecam
    assert {path.split("/")[1] for path in tree if path.startswith("pci/")} == set(expected)

    for name, device in expected.items():
        class_id, subclass_id = divmod(device["class_info"]["class"], 256)
        numbers = dict(vendor=device["id"]["vendor"], device=device["id"]["device"], subclass=subclass_id)
        for kind, number in (numbers | {"class": class_id}).items():
            assert holds(f"pci/{name}/{kind}_id", f"{number:#x}\n"), (name, kind)
        assert tree[f"hw/{HARDWARE_CLASSES.get(class_id, 'other')}/{name}"] == ["link", f"../../pci/{name}"]

    assert "PCI: 0000:02:1f.5: USB controller (OHCI)" in machine.log
    assert holds("pci/0000:02:1f.0/multi_func", "1\n")
    assert holds("pci/0000:02:1f.0/progif_name", "16550\n")
    assert holds("pci/0000:02:1f.0/vendor_name", "")

    # Every other file can be read too, the ACPI namespace's included.
    assert any(path.startswith("acpi/") for path in tree)
    unreadable = {path: row for path, row in tree.items() if row[0] not in ("dir", "link") and not row[4].isdigit()}
    assert not unreadable
