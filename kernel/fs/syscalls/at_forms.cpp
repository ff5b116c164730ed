// The *at system calls, where they mean the same as an older call. Whatever they add to it is
// -ENOSYS, a directory other than the current one above all.

#include <zomek/kernel/fs/fcntl.h>
#include <zomek/kernel/fs/fs_syscalls.h>

// Compares the directory descriptor and the flags with what an older call can do, and forwards the
// remaining arguments unchanged when they fit. Where a flag picks between two older calls, a mask
// lets that flag through and refuses the others. One form accepts a real descriptor: sys_fstatat64
// with an empty path, which becomes an fstat.
int sys_openat(int dirfd, user_path path, int flags, u32 mode)
{
    return dirfd == AT_FDCWD ? sys_open(path, flags, mode) : -ENOSYS;
}

int sys_fstatat64(int dirfd, user_path path, user_ptr<stat64> out, int flags)
{
    if (dirfd == AT_FDCWD && flags == 0)
        return sys_stat64(path, out);
    if (dirfd == AT_FDCWD && flags == AT_SYMLINK_NOFOLLOW)
        return sys_lstat64(path, out);
    // The match is exact, so AT_EMPTY_PATH combined with another flag is refused. A call with a
    // real dirfd and no flags also ends here.
    if (flags != AT_EMPTY_PATH)
        return -ENOSYS;

    // One byte is enough to tell an empty path from any other.
    char first;
    if (int rc = path.read(&first))
        return rc;
    return first == '\0' ? sys_fstat64(dirfd, out) : -ENOSYS;
}

int sys_faccessat(int dirfd, user_path path, int mode)
{
    return dirfd == AT_FDCWD ? sys_access(path, mode) : -ENOSYS;
}

int sys_fchownat(int dirfd, user_path path, int owner, int group, int flags)
{
    // Past this test flags is either 0 or AT_SYMLINK_NOFOLLOW, so being nonzero is enough to
    // choose lchown.
    if (dirfd != AT_FDCWD || (flags & ~AT_SYMLINK_NOFOLLOW))
        return -ENOSYS;
    return flags ? sys_lchown(path, owner, group) : sys_chown(path, owner, group);
}

int sys_fchmodat(int dirfd, user_path path, u32 mode)
{
    return dirfd == AT_FDCWD ? sys_chmod(path, mode) : -ENOSYS;
}

int sys_mkdirat(int dirfd, user_path path, u32 mode)
{
    return dirfd == AT_FDCWD ? sys_mkdir(path, mode) : -ENOSYS;
}

int sys_unlinkat(int dirfd, user_path path, int flags)
{
    if (dirfd != AT_FDCWD || (flags & ~AT_REMOVEDIR))
        return -ENOSYS;
    return flags ? sys_rmdir(path) : sys_unlink(path);
}

int sys_symlinkat(user_path target, int newdirfd, user_path linkpath)
{
    return newdirfd == AT_FDCWD ? sys_symlink(target, linkpath) : -ENOSYS;
}

int sys_readlinkat(int dirfd, user_path path, user_ptr<char> buf, size_t size)
{
    return dirfd == AT_FDCWD ? sys_readlink(path, buf, size) : -ENOSYS;
}

int sys_renameat2(int olddirfd, user_path oldpath, int newdirfd, user_path newpath, int flags)
{
    // No flag is dropped silently: a caller that asks not to replace an existing target gets an
    // error, not a plain rename.
    if (olddirfd != AT_FDCWD || newdirfd != AT_FDCWD || flags)
        return -ENOSYS;
    return sys_rename(oldpath, newpath);
}

int sys_linkat(int olddirfd, user_path oldpath, int newdirfd, user_path newpath, int flags)
{
    if (olddirfd != AT_FDCWD || newdirfd != AT_FDCWD || flags)
        return -ENOSYS;
    return sys_link(oldpath, newpath);
}
