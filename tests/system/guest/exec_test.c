// execve: arguments, the environment, scripts, and what survives the change of program.

#include "processes.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

// Most cases start a program in a child and judge it from outside: run() collects its output
// through a pipe, and shell_status() takes the exit status of a shell. The execve calls inside
// FAILS are made by the test process itself, so an unexpected success would replace the test. The
// helpers that return text or lists use static buffers, which the next call of the same helper
// overwrites.
#define SHOW GUEST_PROGRAM("show_start")
#define BUSYBOX "/initrd/bin/busybox"
#define LIST(...) ((char *[]){__VA_ARGS__, NULL})

static char *nothing[] = {NULL};

// What the program printed, or "errno N".
static const char *run(const char *path, char **argv, char **envp)
{
    static char output[8192];
    int channel[2];
    OK(pipe(channel));

    const pid_t child = SPAWN({
        dup2(channel[1], STDOUT_FILENO);
        execve(path, argv, envp);
        dprintf(STDOUT_FILENO, "errno %d", errno);
    });

    // While this process holds a write end, the read below would never see the end of the output.
    close(channel[1]);
    size_t size = 0;
    // Reads before waiting for the child, which could otherwise block on a full pipe. One byte is
    // kept back for the NUL.
    for (long got; (got = OK(read(channel[0], output + size, sizeof(output) - 1 - size)));)
        size += got;
    output[size] = '\0';
    close(channel[0]);

    CHECK_EQ(finish(child), EXITED(0));
    return output;
}

static const char *refusal(int error)
{
    static char text[16];
    sprintf(text, "errno %d", error);
    return text;
}

static void write_script(const char *path, const char *text)
{
    const int fd = OK(open(path, O_CREAT | O_WRONLY | O_TRUNC, 0755));
    OK(write(fd, text, strlen(text)));
    close(fd);
}

static char **list_of_length(int length)
{
    // Room for 127 entries and the closing NULL, which the loop writes at list[length].
    static char *list[128];
    for (int i = 0; i <= length; i++)
        list[i] = i < length ? "x" : NULL;
    return list;
}

static char *text_of_length(int length, char filler)
{
    static char text[8192];
    memset(text, filler, length);
    text[length] = '\0';
    return text;
}

TEST(a_program_gets_its_arguments_and_environment)
{
    CHECK_STR(run(SHOW, LIST("name", "", "sixteen-letters."), LIST("A=1", "B=")),
              "[name][][sixteen-letters.]{A=1}{B=}");
}

ZOMEK_TEST(null_lists_have_defaults)
{
    // NULL is not the same as an empty list: the path becomes the first argument and the
    // environment a built-in set.
    CHECK_STR(run(SHOW, NULL, NULL),
              "[" SHOW "]{OSTYPE=linux-gnu}{TERM=linux}{LANG=C}{LC_ALL=C}{CONSOLE=/dev/console}"
              "{ZOMEK=1}{HOME=/}{PS1=\\[\\e[01;32m\\]\\u@\\h\\[\\e[00m\\]:$PWD# }");
}

// A program that takes its name for granted must not take its environment for its arguments.
TEST(an_empty_argument_list_becomes_an_empty_name)
{
    CHECK_STR(run(SHOW, nothing, nothing), "[]");
    CHECK_STR(run(SHOW, nothing, LIST("A=1")), "[]{A=1}");
}

TEST(a_failed_execve_returns_to_the_old_program)
{
    close(OK(creat("data", 0644)));
    write_script("text", "neither a program nor a script, though as long as an ELF header is\n");
    const int busy = OK(open("busy", O_CREAT | O_WRONLY, 0755));

    FAILS(execve("missing", LIST("x"), nothing), ENOENT);
    FAILS(execve("data", LIST("x"), nothing), EACCES);
    FAILS(execve("/dev/console", LIST("x"), nothing), EACCES);
    FAILS(execve("text", LIST("x"), nothing), ENOEXEC);
    FAILS(execve("busy", LIST("x"), nothing), ETXTBSY);
    close(busy);
    // With the writer gone, the same file is refused for its contents instead: it is empty.
    FAILS(execve("busy", LIST("x"), nothing), ENOEXEC);
    // Would fail with ETXTBSY if the refused execve still kept writers away from the file.
    OK(open("text", O_WRONLY));

    // Each bad pointer is tried as the path, as a whole list and as an entry of either list.
    char *const bad[] = {UNMAPPED_ADDRESS, KERNEL_ADDRESS};
    for (size_t i = 0; i < COUNT(bad); i++) {
        FAILS(execve(bad[i], LIST("x"), nothing), EFAULT);
        FAILS(execve(SHOW, (char **)bad[i], nothing), EFAULT);
        FAILS(execve(SHOW, LIST("x", bad[i]), nothing), EFAULT);
        FAILS(execve(SHOW, LIST("x"), LIST(bad[i])), EFAULT);
    }
}

ZOMEK_TEST(the_limits_are_exact)
{
    // Each "x" is shown as three characters, so 32 arguments give 96. Below, 96 variables give
    // 288, and the empty name adds 2.
    CHECK_EQ(strlen(run(SHOW, list_of_length(32), nothing)), 32 * 3);
    CHECK_EQ(strlen(run(SHOW, nothing, list_of_length(96))), 2 + 96 * 3);
    FAILS(execve(SHOW, list_of_length(33), nothing), E2BIG);
    FAILS(execve(SHOW, nothing, list_of_length(97)), E2BIG);

    // 4096 bytes for four pointers, "xy", this string and two NULs.
    const int longest = 4096 - 4 * 4 - 2 - 2;
    // The brackets around "xy" make four characters and the braces two more, so a string of 4076
    // gives 4082.
    CHECK_EQ(strlen(run(SHOW, LIST("xy"), LIST(text_of_length(longest, 'v')))), longest + 6);
    FAILS(execve(SHOW, LIST("xy"), LIST(text_of_length(longest + 1, 'v'))), E2BIG);

    // Slashes alone name the root directory, so 255 of them get as far as EISDIR, while 256 are
    // refused for their length.
    FAILS(execve(text_of_length(255, '/'), nothing, nothing), EISDIR);
    FAILS(execve(text_of_length(256, '/'), nothing, nothing), ENAMETOOLONG);
    FAILS(syscall(SYS_execve, NULL, nothing, nothing), EINVAL);
}

TEST(a_script_runs_its_interpreter)
{
    // The new list is the interpreter, its argument if there is one, the script's path, and the
    // caller's arguments without the first. Everything after the interpreter is a single argument,
    // as "-x y" shows. With an interpreter that is itself a script, this happens twice. The errno
    // values are 2 for a missing interpreter, 40 (ELOOP) for a script that names itself, and 8
    // (ENOEXEC) for a blank line.
    const struct {
        const char *text, *output;
    } cases[] = {
        {"#!" SHOW "\nmore", "[" SHOW "][./s][a][b]{E=1}"},
        {"#!  " SHOW " -x y\n", "[" SHOW "][-x y][./s][a][b]{E=1}"},
        {"#!./inner out\n", "[" SHOW "][in][./inner][out][./s][a][b]{E=1}"},
        {"#!./missing\n", "errno 2"},
        {"#!./s\n", "errno 40"},
        {"#!  \n", "errno 8"},
    };

    write_script("inner", "#!" SHOW " in\n");
    for (size_t i = 0; i < COUNT(cases); i++) {
        write_script("s", cases[i].text);
        CHECK_STR(run("./s", LIST("dropped", "a", "b"), LIST("E=1")), cases[i].output);
    }

    // The earlier call's pointers are still in the kernel's buffer, after this list's end.
    write_script("s", "#!" SHOW "\n");
    FAILS(execve("missing", LIST("a", "b", "c"), nothing), ENOENT);
    CHECK_STR(run("./s", nothing, nothing), "[" SHOW "][./s]");
}

ZOMEK_TEST(the_limits_of_scripts)
{
    // The space before the newline matters: it makes an empty argument, seen as [] in the output
    // for "two".
    write_script("one", "#!" SHOW " \n");
    write_script("two", "#!one\n");
    write_script("three", "#!two\n");
    CHECK_STR(run("two", nothing, nothing), "[" SHOW "][][one][two]");
    CHECK_STR(run("three", nothing, nothing), refusal(ELOOP));

    // The script drops one argument and adds three, so 30 become 32, the most allowed, and 31
    // become 33. A refusal would start with 'e'.
    CHECK(run("one", list_of_length(30), nothing)[0] == '[');
    CHECK_STR(run("one", list_of_length(31), nothing), refusal(E2BIG));
    CHECK_STR(run("two", list_of_length(127), nothing), refusal(E2BIG));

    // The newline has to be among the first 127 bytes.
    for (int length = 127; length <= 128; length++) {
        char *line = text_of_length(length, 'a');
        // Copies no NUL, so the filler behind the space stays and forms one long argument.
        memcpy(line, "#!" SHOW " ", strlen(SHOW) + 3);
        line[length - 1] = '\n';
        write_script("long", line);
        // With length 127 the newline is at index 126 and the script runs; with 128 it is at index
        // 127 and the file is refused.
        CHECK_EQ(!strcmp(run("long", nothing, nothing), refusal(ENOEXEC)), length == 128);
    }
}

static void exit_with_9(int signum)
{
    (void)signum;
    _exit(9);
}

static int shell_status(char *command)
{
    // The 99 is reached only if execve fails, which keeps that apart from the shell's own
    // statuses.
    return finish(SPAWN(execve(BUSYBOX, LIST("sh", "-c", command), nothing), _exit(99)));
}

TEST(handlers_go_and_ignored_signals_stay)
{
    catch_signal(SIGUSR1, exit_with_9);
    signal(SIGUSR2, SIG_IGN);
    // USR2 goes first: had it stopped being ignored, the shell would die of that one. Death by
    // USR1 then shows that the handler gave way to the default action.
    CHECK_EQ(shell_status("kill -USR2 $$; kill -USR1 $$"), KILLED_BY(SIGUSR1));
}

TEST(only_close_on_exec_descriptors_are_closed)
{
    const int fd = OK(open("file", O_CREAT | O_RDWR, 0644));
    // The shell commands below name descriptors 3 and 4, so the numbers have to be exactly these.
    CHECK_EQ(fd, 3);
    CHECK_EQ(fcntl(fd, F_DUPFD_CLOEXEC, 0), 4);
    CHECK_EQ(write(fd, "x", 1), 1);
    CHECK(mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0) != MAP_FAILED);
    CHECK(mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0) != MAP_FAILED);

    CHECK_EQ(shell_status("true >&3"), EXITED(0));
    // Standard error goes to the file first, so that the shell's complaint about descriptor 4 does
    // not reach the test's output.
    CHECK(shell_status("exec 2>&3; true >&4") != EXITED(0));
}

static void exec_shell(int signum)
{
    // A signal is blocked while its handler runs, and execve keeps the mask. Without this the
    // shell's trap would not run, and it would exit with 6.
    change_mask(SIG_UNBLOCK, signum);
    execve(BUSYBOX, LIST("sh", "-c", "trap 'exit 5' USR1; kill -USR1 $$; exit 6"), nothing);
}

TEST(a_program_started_from_a_handler_is_not_inside_it)
{
    catch_signal(SIGUSR1, exec_shell);
    CHECK_EQ(finish(SPAWN(kill(getpid(), SIGUSR1))), EXITED(5));
}

TEST(a_running_program_cannot_be_written_but_can_lose_its_name)
{
    CHECK_EQ(finish(SPAWN(execve(BUSYBOX, LIST("cp", BUSYBOX, "copy"), nothing))), EXITED(0));
    OK(chmod("copy", 0755));

    const struct gate gate = new_gate();
    // vfork holds this process until the child has called execve or exited, so "copy" is already
    // running when the open below is tried.
    const pid_t child = vfork();
    if (child == 0) {
        // The shell waits in read for the gate, which keeps the program running through the open
        // and the unlink.
        dup2(gate.fds[0], STDIN_FILENO);
        _exit(execve("copy", LIST("sh", "-c", "read line; (exit 3); exit $?"), nothing));
    }

    FAILS(open("copy", O_WRONLY), ETXTBSY);
    OK(unlink("copy"));
    // Lets the shell go on. It forks a subshell after its file has lost its name, and passes on
    // that subshell's status, 3.
    OK(write(gate.fds[1], "\n", 1));
    CHECK_EQ(finish(child), EXITED(3));
}
