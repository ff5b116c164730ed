// The file system calls. A 64-bit argument arrives as two registers.
// chdir and getcwd are in cwd.h, poll and select in poll.h.

#pragma once

#include <zomek/kernel/user_ptr.h>

// Declares the entry points through which programs reach files by descriptor or by path. Pointers
// arrive as user_ptr, so what they point to has to be copied across the user boundary and not
// dereferenced. Results are plain ints, with errors as negative numbers, which is why a transfer
// is capped at MAX_RW_COUNT.
struct iovec;
struct k_timeval;
struct k_utimbuf;
struct stat64;
struct user_timespec64;

using user_path = user_ptr<const char>;

// Descriptors.
int sys_open(user_path path, int flags, u32 mode);
int sys_creat(user_path path, u32 mode);
int sys_close(int fd);
int sys_dup(int fd);
int sys_dup2(int oldfd, int newfd);
int sys_dup3(int oldfd, int newfd, int flags);
// `arg` depends on `cmd`: a lowest slot for F_DUPFD, but a user address for the lock commands.
int sys_fcntl64(int fd, int cmd, int arg);
int sys_pipe(user_ptr<int> fds);
int sys_pipe2(user_ptr<int> fds, int flags);

// Contents.
int sys_read(int fd, user_ptr<void> dest, size_t count);
int sys_write(int fd, user_ptr<const void> src, size_t count);
// The offset is off_high << 32 | off_low, so low 0x10 with high 1 means 0x100000010.
int sys_pread64(int fd, user_ptr<void> dest, size_t count, u32 off_low, u32 off_high);
int sys_pwrite64(int fd, user_ptr<const void> src, size_t count, u32 off_low, u32 off_high);
// `iovcnt` counts vectors, not bytes: 3 of them take up 24 bytes of user memory.
int sys_readv(int fd, user_ptr<const iovec> iov, int iovcnt);
int sys_writev(int fd, user_ptr<const iovec> iov, int iovcnt);
int sys_lseek(int fd, s32 off, int whence);
// The high half comes first here, unlike in sys_pread64; both are u32, so a swap would compile
// silently. The new position goes out through `result` because an int cannot hold 64 bits.
int sys_llseek(int fd, u32 off_high, u32 off_low, user_ptr<s64> result, int whence);
int sys_ioctl(int fd, ulong request, user_ptr<void> arg);
// `count` is the buffer's size in bytes, not a number of entries.
int sys_getdents64(int fd, user_ptr<char> dirp, size_t count);
int sys_fsync(int fd);
int sys_fdatasync(int fd);
int sys_syncfs(int fd);
int sys_sync();

// Attributes.
int sys_stat64(user_path path, user_ptr<stat64> out);
int sys_lstat64(user_path path, user_ptr<stat64> out);
int sys_fstat64(int fd, user_ptr<stat64> out);
int sys_access(user_path path, int mode);
int sys_ia32_truncate64(user_path path, u32 len_low, u32 len_high);
int sys_ia32_ftruncate64(int fd, u32 len_low, u32 len_high);
int sys_chown(user_path path, int owner, int group);
int sys_lchown(user_path path, int owner, int group);
int sys_fchown(int fd, int owner, int group);
int sys_chmod(user_path path, u32 mode);
int sys_fchmod(int fd, u32 mode);

// Times. Each takes the access time and the modification time, or null for the present.
int sys_utime32(user_path path, user_ptr<const k_utimbuf> times);
int sys_utimes(user_path path, user_ptr<const k_timeval> times);
int sys_utimensat(int dirfd, user_path path, user_ptr<const user_timespec64> times, int flags);

// These two give -ENOSYS, and C libraries fall back on utimes.
int sys_utimensat_time32();
int sys_futimesat_time32();

// Names.
int sys_mkdir(user_path path, u32 mode);
int sys_rmdir(user_path path);
int sys_unlink(user_path path);
int sys_symlink(user_path target, user_path linkpath);
// The count returned is the only mark of the target's end, as the readlink operation writes no
// NUL.
int sys_readlink(user_path path, user_ptr<char> buf, size_t size);
// The rename operation receives a single fs for both paths, so it cannot move a name between
// filesystems.
int sys_rename(user_path oldpath, user_path newpath);
int sys_link(user_path oldpath, user_path newpath);
int sys_mount();
int sys_umount();

// Relative to a directory descriptor, which must be AT_FDCWD.
int sys_openat(int dirfd, user_path path, int flags, u32 mode);
int sys_fstatat64(int dirfd, user_path path, user_ptr<stat64> out, int flags);
int sys_faccessat(int dirfd, user_path path, int mode);
int sys_fchownat(int dirfd, user_path path, int owner, int group, int flags);
int sys_fchmodat(int dirfd, user_path path, u32 mode);
int sys_mkdirat(int dirfd, user_path path, u32 mode);
// AT_REMOVEDIR in `flags` selects removal of a directory instead of a file.
int sys_unlinkat(int dirfd, user_path path, int flags);
int sys_symlinkat(user_path target, int newdirfd, user_path linkpath);
int sys_readlinkat(int dirfd, user_path path, user_ptr<char> buf, size_t size);
int sys_renameat2(int olddirfd, user_path oldpath, int newdirfd, user_path newpath, int flags);
int sys_linkat(int olddirfd, user_path oldpath, int newdirfd, user_path newpath, int flags);
