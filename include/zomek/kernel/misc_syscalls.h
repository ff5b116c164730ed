// The system calls that are thin layers over other subsystems and have no state of their own.

#pragma once

#include <zomek/kernel/clock.h>

struct k_utsname;

int sys_newuname(user_ptr<k_utsname> out);
int sys_nanosleep_time32(user_ptr<const k_timespec32> req, user_ptr<k_timespec32> rem);
int sys_sched_yield();
int sys_madvise();
int sys_socketcall();

int sys_reboot(u32 magic1, u32 magic2, u32 cmd);
