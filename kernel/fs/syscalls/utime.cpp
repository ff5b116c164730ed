// Setting a file's times: three generations of one system call.

#include <zomek/kernel/fs/fs_syscalls.h>

#include <zomek/kernel/clock.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/task.h>
#include <zomek/kernel/user_copy.h>

struct k_utimbuf {
    s32 actime;
    s32 modtime;
};

struct user_timespec64 {
    s64 tv_sec;
    s32 tv_nsec;
    u32 padding;
};

static_assert(sizeof(k_utimbuf) == 8 && sizeof(user_timespec64) == 16);

// In place of nanoseconds.
constexpr s32 UTIME_NOW = (1 << 30) - 1;
constexpr s32 UTIME_OMIT = (1 << 30) - 2;

constexpr k_timespec64 THE_PRESENT{0, UTIME_NOW};

static k_timespec64 resolve_time(const k_timespec64 &wanted, const k_timespec64 &now,
                                 const stat_time &old)
{
    switch (wanted.tv_nsec) {
    case UTIME_NOW:
        return now;
    case UTIME_OMIT:
        return {s32(old.tv_sec), s32(old.tv_nsec)};
    default:
        return wanted;
    }
}

static int set_file_times(user_ptr<const char> user_path, const k_timespec64 &atime,
                          const k_timespec64 &mtime)
{
    char *path = get_curr_task()->args_copybuf;
    if (copy_str_from_user(path, user_path, MAX_PATH, nullptr))
        return -EFAULT;

    stat64 old{};
    if (atime.tv_nsec == UTIME_OMIT || mtime.tv_nsec == UTIME_OMIT) {
        if (int rc = vfs_stat64(path, &old, FOLLOW_LAST_LINK))
            return rc;
    }

    const k_timespec64 now = coarse_real_time_get_timespec();
    const k_timespec64 times[] = {resolve_time(atime, now, old.st_atim),
                                  resolve_time(mtime, now, old.st_mtim)};
    return vfs_utimens(path, times);
}

int sys_utime32(user_ptr<const char> path, user_ptr<const k_utimbuf> user_times)
{
    if (!user_times)
        return set_file_times(path, THE_PRESENT, THE_PRESENT);

    k_utimbuf times;
    if (int rc = user_times.read(&times))
        return rc;

    return set_file_times(path, {times.actime, 0}, {times.modtime, 0});
}

int sys_utimes(user_ptr<const char> path, user_ptr<const k_timeval> user_times)
{
    if (!user_times)
        return set_file_times(path, THE_PRESENT, THE_PRESENT);

    k_timeval times[2];
    if (int rc = user_times.read(times, 2))
        return rc;

    for (const k_timeval &tv : times)
        if (u32(tv.tv_usec) >= NS_PER_SEC / NS_PER_US)
            return -EINVAL;

    return set_file_times(path, {times[0].tv_sec, s32(times[0].tv_usec * NS_PER_US)},
                          {times[1].tv_sec, s32(times[1].tv_usec * NS_PER_US)});
}

int sys_utimensat(int dirfd, user_ptr<const char> path, user_ptr<const user_timespec64> user_times,
                  int flags)
{
    if (flags || dirfd != AT_FDCWD)
        return -ENOSYS;
    if (!user_times)
        return set_file_times(path, THE_PRESENT, THE_PRESENT);

    user_timespec64 times[2];
    if (int rc = user_times.read(times, 2))
        return rc;

    for (const user_timespec64 &ts : times)
        if (u32(ts.tv_nsec) >= NS_PER_SEC && ts.tv_nsec != UTIME_NOW && ts.tv_nsec != UTIME_OMIT)
            return -EINVAL;

    return set_file_times(path, {times[0].tv_sec, times[0].tv_nsec},
                          {times[1].tv_sec, times[1].tv_nsec});
}

int sys_utimensat_time32()
{
    return -ENOSYS;
}

int sys_futimesat_time32()
{
    return -ENOSYS;
}
