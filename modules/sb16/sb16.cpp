// /dev/sb16: sound output through a Sound Blaster 16. A task acquires the card, sets a format and
// writes raw samples; the card is its alone until it releases it or exits.

#include "playback.h"

#include <zomek/kernel/exit.h>
#include <zomek/kernel/fs/devfs.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/task.h>

// Numbers without a name here, such as 4 and 5, get -EINVAL from sb16_ioctl().
enum sb16_request : ulong {
    SB16_ACQUIRE = 1,
    SB16_RELEASE = 2,
    SB16_SETUP = 3,    // dsp_params
    SB16_GET_INFO = 6, // sb16_card_info
    SB16_WAIT = 7,     // until all that was written has been played
};

struct sb16_card_info {
    char name[32];
    u32 max_sample_rate;
    u32 max_bits;
    u32 max_channels;
};

// The structure is copied whole to the caller, so its layout must not shift: 32 bytes of name and
// three 4-byte numbers make 44, with no padding.
static_assert(sizeof(sb16_card_info) == 44);

// is_supported() takes only the rate limit from here. It tests bits and channels against its own
// constants, so a change to those two fields must be made there too.
static constexpr sb16_card_info card_info = {"sb16", 44100, 16, 2};

// Changed with preemption disabled, and from a task only by that task.
static task *owner;

// Needs no guard: only the current task's own acquire, release or exit can change this answer.
static bool is_owner()
{
    return owner == get_curr_task();
}

static void sb16_release_on_exit(task *)
{
    ASSERT(!is_preemption_enabled());
    owner = nullptr;
}

static int sb16_acquire()
{
    // Covers both the test and the assignment, so two tasks cannot both find the card free.
    preempt_guard no_preempt;

    // A second acquire by the owner succeeds without registering the exit callback again.
    if (owner)
        return is_owner() ? 0 : -EPERM;
    // Comes before the assignment, so a failure leaves the card free.
    if (int rc = register_on_task_exit_cb(sb16_release_on_exit))
        return rc;

    owner = get_curr_task();
    return 0;
}

static int sb16_release()
{
    preempt_guard no_preempt;

    // Otherwise this task's exit, perhaps much later, would take the card away from whoever owned
    // it by then. The caller has already checked ownership.
    unregister_on_task_exit_cb(sb16_release_on_exit);
    owner = nullptr;
    return 0;
}

static bool is_supported(const dsp_params &p)
{
    return p.sample_rate > 0 && p.sample_rate <= card_info.max_sample_rate &&
           (p.bits == 8 || p.bits == 16) && (p.channels == 1 || p.channels == 2) && p.sign <= 1;
}

static int sb16_ioctl_sound_setup(user_ptr<const dsp_params> arg)
{
    // Setting a format overwrites the whole DMA buffer. Only the owner can start a play, so the
    // card stays idle after this check.
    if (sb16_is_playing())
        return -EBUSY;

    dsp_params params;
    // A failed read leaves the previous format in force.
    if (int rc = arg.read(&params))
        return rc;

    const bool supported = is_supported(params);
    // A rejected format also discards the previous one. With bits and channels at 0 the frame size
    // is 0, and sb16_play() answers -EINVAL until a setup succeeds.
    sb16_set_format(supported ? params : dsp_params{});
    return supported ? 0 : -EINVAL;
}

static int sb16_ioctl(fs_handle *, ulong request, user_ptr<void> arg)
{
    switch (request) {
    case SB16_ACQUIRE:
        return sb16_acquire();
    case SB16_RELEASE:
        return is_owner() ? sb16_release() : -EPERM;
    case SB16_SETUP:
        return is_owner() ? sb16_ioctl_sound_setup(arg.as<const dsp_params>()) : -EPERM;
    case SB16_GET_INFO:
        return arg.as<sb16_card_info>().write(card_info);
    case SB16_WAIT:
        return is_owner() ? sb16_wait_until_idle() : -EPERM;
    default:
        return -EINVAL;
    }
}

// The card does not record.
static ssize_t sb16_read(fs_handle *, char *, size_t, u64 *)
{
    return 0;
}

// May take less than it was given: of 100000 bytes, one call accepts 32768, half the DMA buffer,
// and the caller has to write the rest again.
static ssize_t sb16_write(fs_handle *, const char *user_buf, size_t len, u64 *)
{
    return is_owner() ? sb16_play(direct_user_buf(user_buf), len) : -EPERM;
}

static constexpr file_ops static_ops_sb16 = {
    .read = sb16_read,
    .write = sb16_write,
    .ioctl = sb16_ioctl,
};

static int create_sb16_device(u16, devfs_file *file, devfs_file_info *info)
{
    file->type = VFS_CHARDEV;
    info->fops = &static_ops_sb16;
    // Goes with sb16_write(), which treats its buffer as a user pointer and leaves the copying to
    // sb16_play().
    info->special_flags = HANDLE_FL_DIRECT_USER_BUF;
    return 0;
}

static void init_sb16()
{
    static driver_info driver = {.name = "sb16", .create_dev_obj = create_sb16_device};

    if (sb16_detect_dsp_hw_and_reset() || sb16_check_version())
        return;

    const u8 irq = sb16_get_irq();
    printk("sb16: using irq #%u\n", irq);

    if (sb16_init_playback(irq)) {
        printk("sb16: failed to alloc buffer\n");
        return;
    }
    sb16_speaker_on();

    // The device becomes reachable only now, when the buffer, the interrupt handler and the card
    // are ready for a first write.
    const int sb16_major = register_driver(&driver, DEVFS_ANY_MAJOR);
    if (sb16_major < 0) {
        printk("sb16: failed to register driver (%d)\n", sb16_major);
        return;
    }

    if (int rc = create_dev_file("sb16", sb16_major, 0, nullptr))
        panic("sb16: unable to create /dev/sb16 (error: %d)", rc);
}

static const module sb16_module = {"sb16", 410, init_sb16};
REGISTER_MODULE(sb16_module)
