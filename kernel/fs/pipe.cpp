// Every change wakes all who wait for it. Waking one would not do: it may take only part of what
// there is, or nothing, and does not pass the wake-up on.

#include <zomek/kernel/fs/kernelfs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/pipe.h>
#include <zomek/kernel/poll.h>
#include <zomek/kernel/ringbuf.h>
#include <zomek/kernel/signal.h>
#include <zomek/kernel/sync.h>
#include <zomek/kernel/task.h>

constexpr size_t PIPE_BUF_SIZE = 4096;

struct pipe {
    kfs_obj header;
    u8 *buf; // the ring's storage

    kmutex mutex; // guards the fields below
    ringbuf rb;
    kcond wcond;   // room appeared, or the last reader left
    kcond rcond;   // data arrived, or the last writer left
    kcond errcond; // the last reader or the last writer left

    // The handles of each end. Duplication, which must not sleep, raises them without the mutex;
    // that never changes whether one is zero, and nobody asks more.
    int readers;
    int writers;
};

static pipe *pipe_of(fs_handle *h)
{
    return container_of<&pipe::header>(handle_tail<kfs_handle>(h)->kobj);
}

static ssize_t pipe_read(fs_handle *h, char *buf, size_t len, u64 *pos)
{
    ASSERT(*pos == 0);
    if (!len)
        return 0;

    pipe *p = pipe_of(h);
    kmutex_guard lock(&p->mutex);

    while (ringbuf_is_empty(&p->rb)) {
        if (!atomic_load(&p->writers))
            return 0;
        if (h->fl_flags & O_NONBLOCK)
            return -EAGAIN;
        if (int rc = kcond_wait_interruptible(&p->rcond, &p->mutex))
            return rc;
    }

    const ssize_t taken = ringbuf_read_bytes(&p->rb, reinterpret_cast<u8 *>(buf), len);
    kcond_signal_all(&p->wcond);
    return taken;
}

// Waits for room, but not for room for everything.
static ssize_t pipe_write(fs_handle *h, const char *buf, size_t len, u64 *pos)
{
    ASSERT(*pos == 0);
    if (!len)
        return 0;

    pipe *p = pipe_of(h);
    kmutex_guard lock(&p->mutex);

    while (atomic_load(&p->readers)) {
        if (!ringbuf_is_full(&p->rb)) {
            const ssize_t put = ringbuf_write_bytes(&p->rb, reinterpret_cast<const u8 *>(buf), len);
            kcond_signal_all(&p->rcond);
            return put;
        }
        if (h->fl_flags & O_NONBLOCK)
            return -EAGAIN;
        if (int rc = kcond_wait_interruptible(&p->wcond, &p->mutex))
            return rc;
    }

    send_signal(get_curr_proc()->pid, SIGPIPE, SIG_FL_PROCESS);
    return -EPIPE;
}

// Ready means that the call would not block, even if only because the other end is gone.
static bool pipe_read_ready(fs_handle *h)
{
    pipe *p = pipe_of(h);
    kmutex_guard lock(&p->mutex);
    return !ringbuf_is_empty(&p->rb) || !atomic_load(&p->writers);
}

static bool pipe_write_ready(fs_handle *h)
{
    pipe *p = pipe_of(h);
    kmutex_guard lock(&p->mutex);
    return !ringbuf_is_full(&p->rb) || !atomic_load(&p->readers);
}

static int pipe_except_ready(fs_handle *h)
{
    pipe *p = pipe_of(h);
    kmutex_guard lock(&p->mutex);
    return (atomic_load(&p->readers) ? 0 : POLLERR) | (atomic_load(&p->writers) ? 0 : POLLHUP);
}

static kcond *pipe_get_rready_cond(fs_handle *h)
{
    return &pipe_of(h)->rcond;
}

static kcond *pipe_get_wready_cond(fs_handle *h)
{
    return &pipe_of(h)->wcond;
}

static kcond *pipe_get_except_cond(fs_handle *h)
{
    return &pipe_of(h)->errcond;
}

static constexpr file_ops static_ops_pipe_read_end = {
    .read = pipe_read,
    .read_ready = pipe_read_ready,
    .except_ready = pipe_except_ready,
    .get_rready_cond = pipe_get_rready_cond,
    .get_except_cond = pipe_get_except_cond,
};

static constexpr file_ops static_ops_pipe_write_end = {
    .write = pipe_write,
    .write_ready = pipe_write_ready,
    .except_ready = pipe_except_ready,
    .get_wready_cond = pipe_get_wready_cond,
    .get_except_cond = pipe_get_except_cond,
};

static int *end_count_of(fs_handle *h)
{
    pipe *p = pipe_of(h);
    return h->fl_flags & O_WRONLY ? &p->writers : &p->readers;
}

static void pipe_on_handle_dup(fs_handle *h)
{
    atomic_fetch_add(end_count_of(h), 1);
}

// Under the mutex, or the wake-up could fall between the other side's test and its sleep.
static void pipe_on_handle_close(fs_handle *h)
{
    pipe *p = pipe_of(h);
    kmutex_guard lock(&p->mutex);

    const int old = atomic_fetch_sub(end_count_of(h), 1);
    ASSERT(old > 0);

    if (old == 1) {
        kcond_signal_all(&p->wcond);
        kcond_signal_all(&p->rcond);
        kcond_signal_all(&p->errcond);
    }
}

static fs_handle *create_end(pipe *p, const file_ops *fops, int access)
{
    fs_handle *h = kfs_create_new_handle(fops, &p->header, access);
    if (h)
        atomic_fetch_add(end_count_of(h), 1);
    return h;
}

fs_handle *pipe_create_read_handle(pipe *p)
{
    return create_end(p, &static_ops_pipe_read_end, O_RDONLY);
}

fs_handle *pipe_create_write_handle(pipe *p)
{
    return create_end(p, &static_ops_pipe_write_end, O_WRONLY);
}

pipe *create_pipe()
{
    auto *p = kzalloc_obj<pipe>();
    if (!p)
        return nullptr;

    p->buf = kalloc_array<u8>(PIPE_BUF_SIZE);
    if (!p->buf) {
        kfree_obj(p);
        return nullptr;
    }

    p->header = {
        .on_handle_close = pipe_on_handle_close,
        .on_handle_dup = pipe_on_handle_dup,
        .destroy = [](kfs_obj *kobj) { destroy_pipe(container_of<&pipe::header>(kobj)); },
    };
    ringbuf_init(&p->rb, PIPE_BUF_SIZE, 1, p->buf);
    kmutex_init(&p->mutex);
    kcond_init(&p->wcond);
    kcond_init(&p->rcond);
    kcond_init(&p->errcond);
    return p;
}

void destroy_pipe(pipe *p)
{
    kcond_destory(&p->errcond);
    kcond_destory(&p->rcond);
    kcond_destory(&p->wcond);
    kmutex_destroy(&p->mutex);
    ringbuf_destory(&p->rb);
    kfree_array(p->buf, PIPE_BUF_SIZE);
    kfree_obj(p);
}
