"""The Sound Blaster 16: what guest/sound.c plays, the emulator records.

The card plays, and the recording is written, at the pace of the emulator's clock. Under `icount`
that clock follows the guest's instructions, so a busy host can neither leave the guest too slow to
keep the card fed nor end a play before the guest looks: a tone lasts what the samples say, to the
sample.
"""

import array

import pytest
from guest_suite import run_suite

RATE = 44100  # of the recording, which is 16-bit stereo
WAV_HEADER_SIZE = 44
LOUD = 4000


@pytest.mark.parametrize(
    "case, seconds, pitches",
    [
        ("tone_8_bit_mono", 3.2, (441, 441)),
        ("tone_16_bit_stereo", 1.0, (441, 882)),
        ("beep_8_bit_mono", 0.1, (441, 441)),
        ("beep_16_bit_stereo", 0.1, (441, 882)),
    ],
)
def test_tone(boot, tmp_path, case, seconds, pitches):
    recording = tmp_path / "sound.wav"
    card = ["-audiodev", f"wav,id=out,path={recording}", "-device", "sb16,audiodev=out"]
    run_suite(boot, "sound", case, qemu=card, icount=True).wait_for_exit()
    samples = array.array("h", recording.read_bytes()[WAV_HEADER_SIZE:])

    # The emulator resamples a slower rate, which leaves quiet samples at each edge of the wave.
    for channel, pitch in enumerate(pitches):
        loud = [(n, sample > 0) for n, sample in enumerate(samples[channel::2]) if abs(sample) > LOUD]
        signs = [positive for _, positive in loud]
        cycles = sum(before != after for before, after in zip(signs, signs[1:])) / 2
        assert (loud[-1][0] + 1 - loud[0][0]) / RATE == pytest.approx(seconds, abs=0.001)
        assert cycles == pytest.approx(pitch * seconds, abs=1)


# The card's line 9 is the one that the bus calls IRQ 2.
@pytest.mark.parametrize("irq", [5, 9])
def test_device_interface(boot, irq):
    cases = ["describes_itself", "refuses_bad_formats_and_lengths", "has_one_owner_until_release_or_death",
             "waits_end_with_a_signal"]
    card = ["-audiodev", "none,id=out", "-device", f"sb16,audiodev=out,irq={irq}"]
    machine = run_suite(boot, "sound", *cases, qemu=card, icount=True)
    assert f"sb16: using irq #{irq}" in machine.log


@pytest.mark.parametrize(
    "qemu",
    [[], ["-cpu", "qemu32,-hypervisor", "-audiodev", "none,id=out", "-device", "sb16,audiodev=out"]],
    ids=["no card", "no hypervisor"],
)
def test_no_device(boot, qemu):
    assert "sb16" not in boot(qemu=qemu).at_prompt().run("ls /dev")
