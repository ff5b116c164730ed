// The parameters of the system calls that the tracer can decode. The others are shown bare.

#include <zomek/kernel/syscalls.h>

#include "ptypes.h"
#include "tracer.h"

#include <initializer_list>

using params = std::initializer_list<sys_param_info>;

static constexpr syscall_info call(int sys_n, params list = {},
                                   const sys_param_type *ret_type = &ptype_errno_or_val)
{
    syscall_info si = {.sys_n = sys_n, .ret_type = ret_type};
    for (const sys_param_info &param : list)
        si.params[si.n_params++] = param;
    return si;
}

static constexpr syscall_info blocking(int sys_n, params list = {})
{
    syscall_info si = call(sys_n, list);
    si.exp_block = true;
    return si;
}

// clang-format off
static constexpr sys_param_info num(const char *name)  { return {name, &ptype_int}; }
static constexpr sys_param_info oct(const char *name)  { return {name, &ptype_oct}; }
static constexpr sys_param_info ptr(const char *name)  { return {name, &ptype_voidp}; }
static constexpr sys_param_info out(const char *name)  { return {name, &ptype_voidp, sys_param_out}; }
static constexpr sys_param_info path(const char *name) { return {name, &ptype_path}; }

// A buffer whose size is the parameter `size`, and of which the result says how much counts.
static constexpr sys_param_info sized(const char *name, const sys_param_type &type,
                                      sys_param_kind kind, const char *size)
{
    return {name, &type, kind, size, true};
}

static constexpr sys_param_info io_fd  = {"fd", &ptype_int, sys_param_in_out};
static constexpr sys_param_info sig    = {"sig", &ptype_signum};
static constexpr sys_param_info flags  = {"flags", &ptype_open_flags};
static constexpr sys_param_info pipefd = {"pipefd", &ptype_int32_pair, sys_param_out};

static constexpr syscall_info metadata[] = {
    call(SYS_fork),      call(SYS_pause),     call(SYS_getuid),    call(SYS_getgid),
    call(SYS_geteuid),   call(SYS_getegid),   call(SYS_getuid16),  call(SYS_getgid16),
    call(SYS_geteuid16), call(SYS_getegid16), call(SYS_gettid),    call(SYS_setsid),
    call(SYS_sync),      call(SYS_getppid),   call(SYS_getpgrp),   call(SYS_sched_yield),

    call(SYS_close,           {num("fd")}),
    call(SYS_dup,             {num("dup")}),
    call(SYS_getpgid,         {num("pid")}),
    call(SYS_getsid,          {num("pid")}),
    call(SYS_creat,           {path("path"), oct("mode")}),
    call(SYS_chmod,           {path("path"), oct("mode")}),
    call(SYS_mkdir,           {path("path"), oct("mode")}),
    call(SYS_access,          {path("path"), oct("mode")}),
    call(SYS_unlink,          {path("path")}),
    call(SYS_rmdir,           {path("path")}),
    call(SYS_chdir,           {path("path")}),
    call(SYS_link,            {path("oldpath"), path("newpath")}),
    call(SYS_rename,          {path("oldpath"), path("newpath")}),
    call(SYS_symlink,         {path("target"), path("linkpath")}),
    call(SYS_setpgid,         {num("pid"), num("pgid")}),
    call(SYS_dup2,            {num("oldfd"), num("newfd")}),
    call(SYS_chown16,         {path("path"), num("owner"), num("group")}),
    call(SYS_lchown16,        {path("path"), num("owner"), num("group")}),
    call(SYS_chown,           {path("path"), num("owner"), num("group")}),
    call(SYS_lchown,          {path("path"), num("owner"), num("group")}),
    call(SYS_fchown16,        {num("fd"), num("owner"), num("group")}),
    call(SYS_fchown,          {num("fd"), num("owner"), num("group")}),
    blocking(SYS_read,        {io_fd, sized("buf", ptype_big_buf, sys_param_out, "count"), num("count")}),
    blocking(SYS_write,       {io_fd, sized("buf", ptype_big_buf, sys_param_in, "count"), num("count")}),
    blocking(SYS_readv,       {io_fd, sized("iov", ptype_iov_out, sys_param_out, "iovcnt"), num("iovcnt")}),
    blocking(SYS_writev,      {io_fd, sized("iov", ptype_iov_in, sys_param_in, "iovcnt"), num("iovcnt")}),
    call(SYS_kill,            {num("pid"), sig}),
    call(SYS_tkill,           {num("tid"), sig}),
    blocking(SYS_exit,        {num("status")}),
    blocking(SYS_exit_group,  {num("status")}),
    blocking(SYS_vfork),
    call(SYS_getcwd,          {sized("buf", ptype_buffer, sys_param_out, "size"), num("size")}),
    call(SYS_open,            {path("path"), flags, oct("mode")}),
    call(SYS_stat64,          {path("path"), out("statbuf")}),
    call(SYS_lstat64,         {path("path"), out("statbuf")}),
    call(SYS_fstat64,         {num("fd"), out("statbuf")}),
    blocking(SYS_execve,      {path("filename"), ptr("argv"), ptr("envp")}),
    call(SYS_brk,             {ptr("vaddr")}, &ptype_voidp),
    blocking(SYS_waitpid,     {num("pid"), out("wstatus"), num("options")}),
    blocking(SYS_wait4,       {num("pid"), out("wstatus"), num("options"), out("rusage")}),
    call(SYS_umask,           {oct("mask")}, &ptype_oct),
    call(SYS_ioctl,           {num("fd"), ptr("request"), ptr("argp")}),
    call(SYS_fcntl64,         {num("fd"), ptr("cmd"), ptr("arg")}),
    call(SYS_newuname,        {ptr("buf")}),
    call(SYS_rt_sigaction,    {num("signum"), ptr("act"), ptr("oldact"), num("sigsetsize")}),
    call(SYS_rt_sigprocmask,  {num("how"), ptr("set"), ptr("oldset"), num("sigsetsize")}),
    call(SYS_pipe,            {pipefd}),
    call(SYS_pipe2,           {pipefd, flags}),
    call(SYS_set_thread_area, {ptr("u_info")}),
    call(SYS_prctl,           {num("option")}),
    call(SYS_mmap_pgoff,      {ptr("addr"), num("len"), num("prot"), num("flags"), num("fd"),
                               num("pgoffset")}, &ptype_errno_or_ptr),
    call(SYS_set_tid_address, {ptr("tidptr")}, &ptype_voidp),
    call(SYS_llseek,          {num("fd"),
                               {"off", &ptype_doff64, sys_param_in, "off_low"},
                               {.name = "off_low", .type = &ptype_int, .invisible = true},
                               {"result", &ptype_u64_ptr, sys_param_out},
                               {"whence", &ptype_whence}}),
    call(SYS_getrusage,       {num("who"), out("usage")}),
    call(SYS_zomek_cmd,       {num("cmd")}),
};
// clang-format on

constinit const std::span<const syscall_info> __tracing_metadata = metadata;
