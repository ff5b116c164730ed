// The system calls that are thin layers over other subsystems and have no state of their own.

#pragma once

#include <zomek/kernel/clock.h>

struct k_utimbuf;
struct k_utsname;
struct user_timespec64;

int sys_newuname(user_ptr<k_utsname> out);
int sys_nanosleep_time32(user_ptr<const k_timespec32> req, user_ptr<k_timespec32> rem);
int sys_sched_yield();
int sys_madvise();
int sys_socketcall();

int sys_reboot(u32 magic1, u32 magic2, u32 cmd);

// Each takes the access time and the modification time, or null for the present.
int sys_utime32(user_ptr<const char> path, user_ptr<const k_utimbuf> times);
int sys_utimes(user_ptr<const char> path, user_ptr<const k_timeval> times);
int sys_utimensat(int dirfd, user_ptr<const char> path, user_ptr<const user_timespec64> times,
                  int flags);

// These two give -ENOSYS, and C libraries fall back on utimes.
int sys_utimensat_time32();
int sys_futimesat_time32();
