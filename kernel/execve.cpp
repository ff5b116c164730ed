// execve: putting a new program, or the interpreter of a script, in place of the caller's.
//
// A successful call never returns, so nothing here holds a guard or heap memory across the switch.
// The caller's strings lie in its copy buffers and everything else is on its kernel stack.

#include <zomek/kernel/exec.h>

#include <zomek/common/string.h>
#include <zomek/kernel/elf_loader.h>
#include <zomek/kernel/exit.h>
#include <zomek/kernel/fs/fd_table.h>
#include <zomek/kernel/fs/flock.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/user_stack.h>

// A script's interpreter may be a script, but that one's may not.
constexpr int MAX_SCRIPT_LEVELS = 2;

static const char *const default_env[] = {
    "OSTYPE=linux-gnu",
    "TERM=linux",
    "LANG=C",
    "LC_ALL=C",
    "CONSOLE=/dev/console",
    "ZOMEK=1",
    "HOME=/",
    R"(PS1=\[\e[01;32m\]\u@\h\[\e[00m\]:$PWD# )",
    nullptr,
};

struct execve_ctx {
    task *curr_user_task; // null when the kernel starts the first program
    const char *path;
    const char *const *argv;
    const char *const *envp;
    int reexec_count; // how many interpreter lines have been followed

    // One for each level, because the next level's path and arguments point into them.
    char headers[MAX_SCRIPT_LEVELS + 1][ELF_RAW_HEADER_SIZE];
    const char *script_argv[MAX_SCRIPT_LEVELS][MAX_USER_ARGS + 1];
};

struct interpreter_line {
    const char *path;
    const char *arg; // null when there is none
};

// Cuts up "#! path arg\n" in place. The argument is the rest of the line, spaces and all.
static bool parse_interpreter_line(char (&header)[ELF_RAW_HEADER_SIZE], interpreter_line *line)
{
    header[sizeof(header) - 1] = '\0';

    char *p = header + 2;
    while (*p == ' ')
        p++;

    *line = {.path = p};
    for (; *p && *p != '\n'; p++) {
        if (*p == ' ' && !line->arg) {
            *p = '\0';
            line->arg = p + 1;
        }
    }
    if (*p != '\n')
        return false;

    *p = '\0';
    return *line->path;
}

// Turns a request to run a script into one to run its interpreter.
static int follow_interpreter_line(execve_ctx *ctx)
{
    const int level = ctx->reexec_count++;
    if (level == MAX_SCRIPT_LEVELS)
        return -ELOOP;

    interpreter_line line;
    if (!parse_interpreter_line(ctx->headers[level], &line))
        return -ENOEXEC;

    const char **argv = ctx->script_argv[level];
    int argc = 0;
    argv[argc++] = line.path;
    if (line.arg)
        argv[argc++] = line.arg;
    argv[argc++] = ctx->path;

    // The script's path takes the place of the old argv[0].
    for (const char *const *old = ctx->argv + 1; *old; old++) {
        if (argc == MAX_USER_ARGS)
            return -E2BIG;
        argv[argc++] = *old;
    }
    argv[argc] = nullptr;

    ctx->path = line.path;
    ctx->argv = argv;
    return 0;
}

static int load_program_or_interpreter(execve_ctx *ctx, elf_program_info *pinfo)
{
    for (;;) {
        auto &header = ctx->headers[ctx->reexec_count];
        const int rc = load_elf_program(ctx->path, header, pinfo);

        if (rc != -ENOEXEC || header[0] != '#' || header[1] != '!')
            return rc;
        if (int script_rc = follow_interpreter_line(ctx))
            return script_rc;
    }
}

// The caller is killed: after a mere -ENOEXEC a shell would go on to read the program as a script.
static void refuse_program(const execve_ctx &ctx, const elf_program_info &pinfo)
{
    if (pinfo.wrong_arch)
        printk("ERROR: Pid %d tried to execute wrong arch ELF: %s\n", get_curr_pid(), ctx.path);
    else
        printk("ERROR: Pid %d tried to execute a dynamic executable: %s\n", get_curr_pid(),
               ctx.path);

    if (ctx.curr_user_task)
        terminate_process(0, SIGKILL);
}

// Each argument and a space after it; "..." if they do not all fit.
static void save_cmdline(process *pi, const char *const *argv)
{
    char *out = pi->debug_cmdline;
    char *const last = out + PROCESS_CMDLINE_BUF_SIZE - 1;

    for (; *argv; argv++) {
        for (const char *p = *argv; *p && out < last; p++)
            *out++ = *p;

        if (out == last) {
            strcpy(last - 3, "...");
            return;
        }
        *out++ = ' ';
    }
    *out = '\0';
}

static void reset_for_new_image(task *ti, const elf_program_info &pinfo, const char *const *argv)
{
    process *pi = ti->pi;

    pi->brk = pi->initial_brk = pinfo.brk;
    pi->did_call_execve = true;
    save_cmdline(pi, argv);

    ti->timer_ready = false;
    ti->nested_sig_handlers = 0;
    ti->in_sigsuspend = false;
    reset_all_custom_signal_handlers(ti);

    if (pi->vforked) {
        unblock_parent_of_vforked_child(pi);
        pi->vforked = false;
    }
}

static int do_execve(task *curr_user_task, const char *path, const char *const *argv,
                     const char *const *envp)
{
    ASSERT(is_preemption_enabled());

    // Every program has a name: one that takes argv[0] for granted would otherwise read its
    // environment as its arguments.
    static const char *const empty_name[] = {"", nullptr};
    const char *const path_alone[] = {path, nullptr};
    if (!argv)
        argv = path_alone;
    else if (!argv[0])
        argv = empty_name;

    execve_ctx ctx{curr_user_task, path, argv, envp ? envp : default_env};

    elf_program_info pinfo;
    if (int rc = load_program_or_interpreter(&ctx, &pinfo)) {
        if (pinfo.wrong_arch || pinfo.dyn_exec)
            refuse_program(ctx, pinfo);
        return rc;
    }

    task *ti;
    regs_t regs;
    int rc;
    {
        preempt_guard no_preempt;
        rc = setup_process(&pinfo, curr_user_task, ctx.argv, ctx.envp, &ti, &regs);
    }

    // The lock on whichever image has just lost its address space.
    if (pinfo.lf)
        release_subsys_flock(pinfo.lf);
    if (rc)
        return rc;

    if (curr_user_task)
        close_cloexec_handles(ti->pi);

    // By hand, not with a guard: the switch to the new image does not come back.
    disable_preemption();
    reset_for_new_image(ti, pinfo, ctx.argv);
    finalize_usermode_task_setup(ti, &regs);
    if (curr_user_task)
        switch_to_task(ti);

    enable_preemption();
    return 0;
}

int first_execve(const char *path, const char *const *argv)
{
    return do_execve(nullptr, path, argv, nullptr);
}

// Leaves *out null for a null array.
static int copy_array(char *buf, user_str_array src, size_t *room, const char *const **out)
{
    if (!src)
        return 0;

    size_t used = 0;
    const int rc = duplicate_user_argv(buf, src, *room, &used);
    *room -= used;
    *out = reinterpret_cast<const char *const *>(buf);
    return rc;
}

int sys_execve(user_ptr<const char> user_path, user_str_array user_argv, user_str_array user_envp)
{
    task *curr = get_curr_task();
    char *path = curr->io_copybuf;
    size_t path_size = 0;
    if (int rc = duplicate_user_path(path, user_path, MAX_PATH, &path_size))
        return rc;

    // The two arrays share one allowance, but each has a buffer so that its pointers are aligned.
    char *env_buf = curr->io_copybuf + IO_COPYBUF_SIZE - ARGS_COPYBUF_SIZE;
    size_t room = ARGS_COPYBUF_SIZE;
    const char *const *argv = nullptr;
    const char *const *envp = nullptr;

    if (int rc = copy_array(curr->args_copybuf, user_argv, &room, &argv))
        return rc;
    if (int rc = copy_array(env_buf, user_envp, &room, &envp))
        return rc;

    return do_execve(curr, path, argv, envp);
}
