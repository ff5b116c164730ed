// Every change wakes all who wait for it. Waking one would not do: it may take only part of what
// there is, or nothing, and does not pass the wake-up on.
//
// A write of up to PIPE_BUF bytes waits for room for all of it and goes in at one stroke. Were
// room taken by whichever writer ran first, a long write could take it a little at a time and
// starve such a one; so writers that must wait stand in a line, only the first in it may put bytes
// in, and a long write goes to the end of the line after each piece. A writer that does not wait
// takes what room it finds.

#include <zomek/common/list.h>
#include <zomek/kernel/fs/kernelfs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/pipe.h>
#include <zomek/kernel/poll.h>
#include <zomek/kernel/ringbuf.h>
#include <zomek/kernel/signal.h>
#include <zomek/kernel/sync.h>
#include <zomek/kernel/task.h>

constexpr size_t PIPE_BUF_SIZE = 4096;

// A write of at most this many bytes is never split, nor mixed with another writer's bytes.
constexpr size_t PIPE_BUF = PIPE_BUF_SIZE;

struct pipe {
    kfs_obj header;
    u8 *buf; // the ring's storage

    kmutex mutex; // guards the fields below
    ringbuf rb;
    kcond wcond;     // room appeared, or the last reader left
    kcond rcond;     // data arrived, or the last writer left
    kcond errcond;   // the last reader or the last writer left
    list write_line; // of the writers that wait; the first may write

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

static size_t room_in(const pipe *p)
{
    return PIPE_BUF_SIZE - ringbuf_get_elems(&p->rb);
}

// A writer's place in the line, which it takes when it has to wait.
class write_turn : noncopyable {
public:
    explicit write_turn(pipe *p) : p_(p) { list_node_init(&node_); }

    // Whoever comes next, from the line or from poll, may find room enough at once.
    ~write_turn()
    {
        if (!in_line())
            return;
        list_remove(&node_);
        if (room_in(p_))
            kcond_signal_all(&p_->wcond);
    }

    // Whether it may put bytes in: as the first in line, or with nobody in it.
    bool has_come() const
    {
        const list_node *first = p_->write_line.head.next;
        return in_line() ? first == &node_ : first == &p_->write_line.head;
    }

    void wait_in_line()
    {
        if (!in_line())
            list_add_tail(&p_->write_line, &node_);
    }

    // So that others write between the pieces of a long write.
    void wait_at_the_end()
    {
        if (in_line())
            list_remove(&node_);
        list_add_tail(&p_->write_line, &node_);
    }

private:
    bool in_line() const { return !list_node_is_empty(&node_); }

    pipe *p_;
    list_node node_;
};

// Where the bytes of a write come from: one run of user memory, or a user's vectors. Each gives
// them from the front, `take` copying the next `len` of them to `dest` (0 or -EFAULT).
struct user_run {
    user_ptr<const char> at;
    size_t left;

    int take(char *dest, size_t len)
    {
        const user_ptr<const char> from = at;
        at = at + len;
        left -= len;
        return copy_from_user(dest, from, len);
    }
};

struct user_vectors {
    const iovec *vec;
    size_t offset; // into *vec
    size_t left;   // in all the vectors

    int take(char *dest, size_t len)
    {
        left -= len;
        while (len) {
            while (offset == vec->iov_len) {
                vec++;
                offset = 0;
            }

            const size_t n = min(len, vec->iov_len - offset);
            if (int rc = copy_from_user(dest, vec->iov_base + offset, n))
                return rc;
            dest += n;
            len -= n;
            offset += n;
        }
        return 0;
    }
};

// Copies the next `len` bytes into the ring, through the task's copy buffer.
template <typename UserBytes>
static int put_in(pipe *p, UserBytes *src, size_t len)
{
    char *copybuf = get_curr_task()->io_copybuf;
    if (int rc = src->take(copybuf, len))
        return rc;

    ringbuf_write_bytes(&p->rb, reinterpret_cast<const u8 *>(copybuf), len);
    kcond_signal_all(&p->rcond);
    return 0;
}

// Puts all of `src` in, unless the readers' leaving, a signal, a fault or O_NONBLOCK ends the
// write first: then it gives the count so far, or the error when there is none. No more bytes
// are copied from the user at a time than the ring has room for.
template <typename UserBytes>
static ssize_t pipe_write_bytes(fs_handle *h, UserBytes src)
{
    if (!src.left)
        return 0;

    pipe *p = pipe_of(h);
    const bool nonblock = h->fl_flags & O_NONBLOCK;
    const size_t least = src.left <= PIPE_BUF ? src.left : 1; // the least room worth using
    ssize_t written = 0;
    const auto so_far = [&](int rc) { return written ? written : ssize_t(rc); };

    kmutex_guard lock(&p->mutex);
    write_turn turn(p);

    for (;;) {
        if (!atomic_load(&p->readers)) {
            send_signal(get_curr_proc()->pid, SIGPIPE, SIG_FL_PROCESS);
            return so_far(-EPIPE);
        }

        const size_t room = room_in(p);
        if (room >= least && (nonblock || turn.has_come())) {
            const size_t n = min(src.left, room);
            if (int rc = put_in(p, &src, n))
                return so_far(rc);

            written += n;
            if (!src.left || nonblock)
                return written;
            turn.wait_at_the_end(); // the ring is full now
        } else if (nonblock) {
            return -EAGAIN;
        } else {
            turn.wait_in_line();
        }

        if (int rc = kcond_wait_interruptible(&p->wcond, &p->mutex))
            return so_far(rc);
    }
}

// The write end copies from the user itself (HANDLE_FL_DIRECT_USER_BUF), so `buf` is the user's.
static ssize_t pipe_write(fs_handle *h, const char *buf, size_t len, u64 *pos)
{
    ASSERT(*pos == 0);
    return pipe_write_bytes(h, user_run{.at = direct_user_buf(buf).as<const char>(), .left = len});
}

// One write of all the vectors together, so that a few short ones are not split either.
static ssize_t pipe_writev(fs_handle *h, const iovec *iov, int count)
{
    size_t len = 0;
    for (int i = 0; i < count; i++)
        len += iov[i].iov_len;
    return pipe_write_bytes(h, user_vectors{.vec = iov, .offset = 0, .left = len});
}

// Ready means that the call would not block, even if only because the other end is gone.
static bool pipe_read_ready(fs_handle *h)
{
    pipe *p = pipe_of(h);
    kmutex_guard lock(&p->mutex);
    return !ringbuf_is_empty(&p->rb) || !atomic_load(&p->writers);
}

// Ready when a write of PIPE_BUF bytes would go in at once: were it so for less, a poller that
// writes a record which does not fit would find -EAGAIN and poll again, round and round.
static bool pipe_write_ready(fs_handle *h)
{
    pipe *p = pipe_of(h);
    kmutex_guard lock(&p->mutex);
    return room_in(p) >= PIPE_BUF || !atomic_load(&p->readers);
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
    .writev = pipe_writev,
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
    fs_handle *h = create_end(p, &static_ops_pipe_write_end, O_WRONLY);
    if (h)
        h->special_flags |= HANDLE_FL_DIRECT_USER_BUF;
    return h;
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
    list_init(&p->write_line);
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
