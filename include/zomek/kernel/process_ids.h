// Who a process is: its own ids, its group and session, and its user, who is always root.

#pragma once

#include <zomek/common/types.h>

int sched_count_proc_in_group(int pgid);
int sched_get_session_of_group(int pgid); // or -ESRCH
int get_traced_tasks_count();

int sys_getpid();
int sys_gettid();
int sys_getppid();
int sys_getpgrp();
int sys_getpgid(int pid);
int sys_getsid(int pid);
int sys_setpgid(int pid, int pgid);
int sys_setsid();
int sys_umask(u32 mask);
int sys_prctl(int option);

int sys_getuid();
int sys_getgid();
int sys_geteuid();
int sys_getegid();
int sys_setuid(u32 uid);
int sys_setgid(u32 gid);

int sys_getuid16();
int sys_getgid16();
int sys_geteuid16();
int sys_getegid16();
int sys_setuid16(u32 uid);
int sys_setgid16(u32 gid);
