// uname, nanosleep and a few calls with even less to do.

#include <zomek/kernel/misc_syscalls.h>

#include <zomek/common/build_info.h>
#include <zomek/common/string.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/snprintk.h>

constexpr size_t UTS_FIELD_SIZE = 65;

struct k_utsname {
    char sysname[UTS_FIELD_SIZE];
    char nodename[UTS_FIELD_SIZE];
    char release[UTS_FIELD_SIZE];
    char version[UTS_FIELD_SIZE];
    char machine[UTS_FIELD_SIZE];
    char domainname[UTS_FIELD_SIZE];
};

static_assert(sizeof(k_utsname) == 390);

int sys_newuname(user_ptr<k_utsname> out)
{
    commit_hash_and_date commit;
    extract_commit_hash_and_date(&zomek_build_info, &commit);

    k_utsname name{"Zomek", "zomek"};
    strcpy(name.release, zomek_build_info.ver);
    snprintk(name.version, sizeof(name.version), "%s %s", commit.hash, commit.date);
    strcpy(name.machine, zomek_build_info.arch);
    return out.write(name);
}

static int do_nanosleep(const k_timespec64 &req, k_timespec64 *rem)
{
    const time_deadline deadline = deadline_after(timespec_to_ns(req));
    u64 ticks = ticks_to_deadline(deadline);

    // Inside a handler a signal wakes the task but cannot be delivered, so the sleep goes on.
    do {
        kernel_sleep(ticks);
    } while ((ticks = ticks_to_deadline(deadline)) && !pending_signals());

    *rem = ns_to_timespec(ns_to_deadline(deadline));
    return pending_signals() ? -EINTR : 0;
}

int sys_nanosleep_time32(user_ptr<const k_timespec32> user_req, user_ptr<k_timespec32> user_rem)
{
    k_timespec32 req;
    if (int rc = user_req.read(&req))
        return rc;
    if (req.tv_sec < 0 || req.tv_nsec < 0)
        return -EINVAL;

    k_timespec64 rem;
    const int rc = do_nanosleep({req.tv_sec, req.tv_nsec}, &rem);

    // The request's nanoseconds may have carried its seconds beyond 31 bits.
    if (user_rem && user_rem.write({s32(min<s64>(rem.tv_sec, INT32_MAX)), rem.tv_nsec}))
        return -EFAULT;
    return rc;
}

int sys_sched_yield()
{
    kernel_yield();
    return 0;
}

int sys_madvise()
{
    return 0;
}

int sys_socketcall()
{
    return -ENOSYS;
}
