// The virtual filesystem: what the rest of the kernel does with files, whichever filesystem or
// driver stands behind them.
//
// Paths and buffers are in kernel memory unless typed otherwise. Failures are negated errnos.
// Everything may sleep, and so needs preemption enabled, unless it says that it does not.

#pragma once

#include <zomek/kernel/fs/handle.h>
#include <zomek/kernel/fs/resolve.h>
#include <zomek/kernel/fs/stat.h>

// Everything belongs to root, and stays so. An owner or group of -1 keeps the one there is.
constexpr bool vfs_ids_stay_root(int owner, int group)
{
    return (owner == 0 || owner == -1) && (group == 0 || group == -1);
}

// By path.

[[nodiscard]] int vfs_open(const char *path, fs_handle **out, int flags, u32 mode);
[[nodiscard]] int vfs_stat64(const char *path, stat64 *out, last_link link);
[[nodiscard]] int vfs_mkdir(const char *path, u32 mode);
[[nodiscard]] int vfs_rmdir(const char *path);
[[nodiscard]] int vfs_unlink(const char *path);
[[nodiscard]] int vfs_truncate(const char *path, s64 len);
[[nodiscard]] int vfs_symlink(const char *target, const char *linkpath);
[[nodiscard]] int vfs_chown(const char *path, int owner, int group, last_link link);
[[nodiscard]] int vfs_chmod(const char *path, u32 mode);
[[nodiscard]] int vfs_utimens(const char *path, const k_timespec64 *times); // atime, then mtime
[[nodiscard]] int vfs_rename(const char *oldpath, const char *newpath);
[[nodiscard]] int vfs_link(const char *oldpath, const char *newpath);

// Gives the target's length and writes no NUL. `buf` holds MAX_PATH bytes.
[[nodiscard]] int vfs_readlink(const char *path, char *buf);

// By handle.

// Also removes the mappings that the current process made through the handle.
void vfs_close(fs_handle *h);

// The copy has no descriptor flags and the original's `pi`. Does not sleep.
[[nodiscard]] int vfs_dup(fs_handle *h, fs_handle **out);

// With HANDLE_FL_DIRECT_USER_BUF, `buf` is a user address.
[[nodiscard]] ssize_t vfs_read(fs_handle *h, void *buf, size_t len);
[[nodiscard]] ssize_t vfs_write(fs_handle *h, const void *buf, size_t len);
[[nodiscard]] ssize_t vfs_pread(fs_handle *h, void *buf, size_t len, s64 off);
[[nodiscard]] ssize_t vfs_pwrite(fs_handle *h, const void *buf, size_t len, s64 off);

// The lengths add up to less than 2 GB.
[[nodiscard]] ssize_t vfs_readv(fs_handle *h, const iovec *iov, int count);
[[nodiscard]] ssize_t vfs_writev(fs_handle *h, const iovec *iov, int count);

// Vectored I/O by one call of `read` or `write` for each vector. A filesystem that wants the
// vectors to be one atomic step fills its readv and writev slots with these, under its own lock.
ssize_t generic_readv(fs_handle *h, const iovec *iov, int count, file_read_fn read);
ssize_t generic_writev(fs_handle *h, const iovec *iov, int count, file_write_fn write);

[[nodiscard]] s64 vfs_seek(fs_handle *h, s64 off, int whence);
[[nodiscard]] int vfs_ioctl(fs_handle *h, ulong request, user_ptr<void> arg);
[[nodiscard]] int vfs_ftruncate(fs_handle *h, u64 len);
[[nodiscard]] int vfs_fstat64(fs_handle *h, stat64 *out);
[[nodiscard]] int vfs_fsync(fs_handle *h);
[[nodiscard]] int vfs_fdatasync(fs_handle *h);
[[nodiscard]] int vfs_fchmod(fs_handle *h, u32 mode);
[[nodiscard]] int vfs_fchown(fs_handle *h, int owner, int group);
[[nodiscard]] int vfs_futimens(fs_handle *h, const k_timespec64 *times);

// Fills `buf` with linux_dirent64 records and gives the number of bytes; 0 at the end.
[[nodiscard]] int vfs_getdents64(fs_handle *h, user_ptr<char> buf, size_t size);

// By mapping. These may be called with preemption disabled.

[[nodiscard]] int vfs_mmap(user_mapping *um, page_directory *pdir, int flags);
int vfs_munmap(user_mapping *um, ulong vaddr, size_t len);
bool vfs_handle_fault(user_mapping *um, ulong vaddr, bool present, bool write);

// For poll and select. A file without a condition cannot wake anyone.

bool vfs_read_ready(fs_handle *h);
bool vfs_write_ready(fs_handle *h);
int vfs_except_ready(fs_handle *h); // poll bits
kcond *vfs_get_rready_cond(fs_handle *h);
kcond *vfs_get_wready_cond(fs_handle *h);
kcond *vfs_get_except_cond(fs_handle *h);
