// The kernel command line: the options, and the first program's arguments.
// All of it is set once, early in start-up. docs/command-line.md explains each option.

#pragma once

#include <zomek/common/types.h>

constexpr int MAX_TTYS = 9;
constexpr int MAX_CMD_ARGS = 16;

extern long kopt_ttys;
extern const char *kopt_selftest;
extern bool kopt_sched_alive_thread;
extern bool kopt_sercon;
extern bool kopt_noacpi;
extern bool kopt_fb_no_opt;
extern bool kopt_fb_no_wc;
extern bool kopt_no_fpu_memcpy;
extern bool kopt_panic_kb;
extern bool kopt_panic_nobt;
extern bool kopt_panic_regs;
extern bool kopt_panic_mmap;
extern bool kopt_big_scroll_buf;
extern bool kopt_ps2_log;
extern bool kopt_ps2_selftest;

extern const char *cmd_args[MAX_CMD_ARGS]; // ends with a null pointer
extern void (*self_test_to_run)();

void parse_kernel_cmdline(const char *cmdline);
