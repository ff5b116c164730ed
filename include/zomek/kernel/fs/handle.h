// An open file, and the table of operations that its filesystem or driver gave it.
//
// A handle belongs to one descriptor of one process. Duplication copies it whole, position and all.

#pragma once

#include <zomek/kernel/fs/fcntl.h>
#include <zomek/kernel/fs/fs.h>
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

struct fs_handle {
    process *pi;
    struct fs *fs;
    const file_ops *fops;
    int fl_flags; // O_*
    u16 fd_flags; // FD_CLOEXEC
    u16 special_flags;
    subsys_flock *lf;
    u64 h_fpos; // for a directory, the number of entries listed so far

    // The opener's own state: see handle_tail(). A duplicate gets a copy of the bytes.
    alignas(ulong) u8 tail[96];
};

static_assert(sizeof(fs_handle) == 128 && std::is_trivially_copyable_v<fs_handle>);

template <typename T>
inline T *handle_tail(fs_handle *h)
{
    static_assert(sizeof(T) <= sizeof(h->tail));
    static_assert(alignof(T) <= alignof(ulong));
    return reinterpret_cast<T *>(h->tail);
}

inline vfs_inode_ptr vfs_get_inode(fs_handle *h)
{
    return h->fs->fsops->get_inode(h);
}

// Each is null when memory runs out. During a panic they draw on a small static supply.
fs_handle *vfs_alloc_handle_raw(); // not initialised
fs_handle *vfs_alloc_handle();     // zeroed

// A zeroed handle of the current process. It takes no reference on `fs`: vfs_open() does.
fs_handle *vfs_create_new_handle(fs *fs, const file_ops *fops);
void vfs_free_handle(fs_handle *h);
