// An open file, and the table of operations that its filesystem or driver gave it.
//
// A handle belongs to one descriptor of one process. Duplication (dup, fork) copies it whole but
// for the file position, which the copy shares with the original from then on.

#pragma once

#include <zomek/kernel/fs/fcntl.h>
#include <zomek/kernel/fs/fs.h>
#include <zomek/kernel/sync.h>
#include <zomek/kernel/user_ptr.h>

#include <type_traits>

struct kcond;
struct page_directory;
struct process;
struct user_mapping;

struct iovec {
    user_ptr<char> iov_base;
    size_t iov_len;
};

static_assert(sizeof(iovec) == 8);

// What the mmap operation is to leave out.
enum : int {
    MMAP_FL_REGISTER_ONLY = 1 << 0, // the pages are mapped already
    MMAP_FL_NO_REGISTER = 1 << 1,   // the record is temporary: keep no link to it
};

// Each gives a byte count or an error. `pos` is the position to use and to advance.
using file_read_fn = ssize_t (*)(fs_handle *, char *buf, size_t len, u64 *pos);
using file_write_fn = ssize_t (*)(fs_handle *, const char *buf, size_t len, u64 *pos);

// Every slot may be left empty; the remark beside it says what the VFS answers then.
// The VFS has checked the handle's access mode before it reads or writes.
struct file_ops {
    file_read_fn read;                                            // -EBADF
    file_write_fn write;                                          // -EBADF
    int (*ioctl)(fs_handle *, ulong request, user_ptr<void> arg); // -ENOTTY
    s64 (*seek)(fs_handle *, s64 off, int whence);                // -ESPIPE; so do pread, pwrite

    // Both or neither.
    int (*mmap)(user_mapping *, page_directory *, int flags); // -ENODEV
    int (*munmap)(user_mapping *, ulong vaddr, size_t len);   // -ENODEV

    int (*fsync)(fs_handle *);     // 0
    int (*fdatasync)(fs_handle *); // as fsync

    ssize_t (*readv)(fs_handle *, const iovec *iov, int count);  // one read for each vector
    ssize_t (*writev)(fs_handle *, const iovec *iov, int count); // one write for each vector

    bool (*handle_fault)(user_mapping *, ulong vaddr, bool present, bool write); // false

    bool (*read_ready)(fs_handle *);  // whether it is open for reading
    bool (*write_ready)(fs_handle *); // whether it is open for writing
    int (*except_ready)(fs_handle *); // no poll bits

    // The conditions that are signalled when the three answers above may have changed.
    kcond *(*get_rready_cond)(fs_handle *); // none
    kcond *(*get_wready_cond)(fs_handle *); // none
    kcond *(*get_except_cond)(fs_handle *); // none
};

enum : u16 {
    HANDLE_FL_DIRECT_USER_BUF = 1 << 0, // read and write take the user's address as their buffer
    HANDLE_FL_MMAP_OK = 1 << 1,
    HANDLE_FL_NO_FLOCK = 1 << 2, // a regular file that is written without a subsys_flock
};

// With HANDLE_FL_DIRECT_USER_BUF, the buffer of read and write is the user's address, and no
// pointer: these give it back its type, for the copies that may touch it.
inline user_ptr<void> direct_user_buf(char *buf)
{
    return user_ptr<void>(reinterpret_cast<ulong>(buf));
}

inline user_ptr<const void> direct_user_buf(const char *buf)
{
    return user_ptr<const void>(reinterpret_cast<ulong>(buf));
}

// What a filesystem keeps beside a position to find it at once.
union pos_mark {
    void *next_entry; // a directory's: the entry that its listing reports next, or null
    u32 cluster;      // a FAT file's: the cluster that holds the byte at the position
};

// Where the next read or write of an open file begins. A handle and its duplicates point to one,
// so that a write or a seek through any of them moves them all: `{ a; b; } >f` and `>f 2>&1` need
// the second writer to go on where the first stopped.
struct file_pos {
    int ref_count; // the handles that point to it
    kmutex lock;   // see fpos_guard
    u64 off;       // for a directory, the number of entries listed so far
    pos_mark mark; // moves with `off`, so that the two agree
};

struct fs_handle {
    process *pi;
    struct fs *fs;
    const file_ops *fops;
    int fl_flags; // O_*
    u16 fd_flags; // FD_CLOEXEC
    u16 special_flags;
    subsys_flock *lf;
    file_pos *h_fpos; // shared with the duplicates; every handle that is made has one

    // The opener's own state: see handle_tail(). A duplicate gets a copy of the bytes.
    alignas(ulong) u8 tail[100];
};

// The size is fixed: the panic supply and every allocation and duplicate take this many bytes.
static_assert(sizeof(fs_handle) == 128 && std::is_trivially_copyable_v<fs_handle>);

template <typename T>
inline T *handle_tail(fs_handle *h)
{
    static_assert(sizeof(T) <= sizeof(h->tail));
    static_assert(alignof(T) <= alignof(ulong));
    return reinterpret_cast<T *>(h->tail);
}

// A seekable file keeps its bytes at rest, so a call on it never waits for more to come.
inline bool handle_is_seekable(const fs_handle *h)
{
    return h->fops->seek != nullptr;
}

// Held through each system call that uses the position of a seekable file, so that the processes
// that share one take turns: none reads the bytes that another is reading, or writes where another
// is writing, and each call's bytes stay together. A tty or a pipe may keep a call waiting for
// another process, which must not wait behind it, so their calls take no turns.
class [[nodiscard]] fpos_guard : noncopyable {
public:
    explicit fpos_guard(fs_handle *h) : lock_(handle_is_seekable(h) ? &h->h_fpos->lock : nullptr)
    {
        if (lock_)
            kmutex_lock(lock_);
    }

    ~fpos_guard()
    {
        if (lock_)
            kmutex_unlock(lock_);
    }

private:
    kmutex *lock_;
};

inline vfs_inode_ptr vfs_get_inode(fs_handle *h)
{
    return h->fs->fsops->get_inode(h);
}

// Each is null when memory runs out. During a panic they draw on a small static supply.
fs_handle *vfs_alloc_handle_raw(); // not initialised
fs_handle *vfs_alloc_handle();     // zeroed, with no position

// A zeroed handle of the current process, with a position of its own at 0. It takes no reference
// on `fs`: vfs_open() does.
fs_handle *vfs_create_new_handle(fs *fs, const file_ops *fops);

// Lets go of the handle's position too, which goes when no handle points to it any more.
void vfs_free_handle(fs_handle *h);
