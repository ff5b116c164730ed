// The debugger that a panic opens under -panic_kb: symbols, memory and the way out.
// It takes no lock of its own, since nobody would ever release one.

#include <zomek/common/itoa.h>
#include <zomek/common/string.h>
#include <zomek/kernel/fs/devfs.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/power.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/signal.h>
#include <zomek/kernel/symbols.h>
#include <zomek/kernel/system_mmap.h>
#include <zomek/kernel/tty.h>

#include "dp.h"

// Runs a loop of prompt, read and dispatch on the tty of the current process until a read or a
// command returns a negative value. run_line() cuts the line into words and looks the first one up
// in all_debug_cmds; the handler gets the others as a span. Those words point into the loop's own
// line buffer, so a handler must not keep them after it returns. Memory is read through the
// current page directory, and a failed read ends the dump with a message.
static constexpr size_t LINE_SIZE = 128;
static constexpr int MAX_WORDS = 8;
static constexpr u32 BYTES_PER_LINE = 8;

using arguments = std::span<char *>;

// True when all of `text` is a number.
static bool parse_number(const char *text, int base, ulong *value)
{
    const char *end;
    int error;
    *value = zomek_strtoul(text, &end, base, &error);
    // The end pointer must have reached the NUL, so "12ab" is refused although its digits parse.
    // The result has been stored by then in either case, so it means something only after true.
    return !error && !*end;
}

static bool is_hex(const char *text)
{
    return !strncmp(text, "0x", 2);
}

static bool resolve_symbol(const char *name, ulong *vaddr)
{
    *vaddr = find_addr_of_symbol(name);
    // Address 0 stands for an unknown name. The message is printed here, so callers add none of
    // their own.
    if (!*vaddr)
        dp_write_raw("Symbol '%s' not found\n", name);
    return *vaddr;
}

static int cmd_resolve(arguments args)
{
    ulong vaddr;
    if (args.empty())
        dp_write_raw("Expected symbol\n");
    else if (resolve_symbol(args[0], &vaddr))
        dp_write_raw("%p\n", reinterpret_cast<void *>(vaddr));
    return 0;
}

static void print_item(char letter, u32 size, u64 value)
{
    const int width = size == sizeof(u64) ? 20 : 10;
    // Shifting left by this amount and back as a signed value extends the sign: the byte 0xFF
    // moves by 56 bits both ways and prints as -1.
    const int unused_bits = 64 - 8 * size;

    if (letter == 'i' || letter == 'd')
        dp_write_raw("%*lld ", width, s64(value << unused_bits) >> unused_bits);
    else if (letter == 'u')
        dp_write_raw("%*llu ", width, value);
    else if (letter == 'x')
        dp_write_raw("%0*llx ", 2 * size, value);
}

static void print_memory(ulong vaddr, ulong count, char letter, u32 size)
{
    // A pending signal stops a long dump, except during a panic, when signals are disregarded
    // here.
    for (ulong i = 0; i < count && (in_panic() || !pending_signals()); i++, vaddr += size) {
        // An item shorter than 8 bytes fills only the low bytes on x86, so the others must be zero
        // beforehand.
        u64 value = 0;
        if (virtual_read(get_curr_pdir(), vaddr, &value, size) != int(size)) {
            dp_write_raw("Read error at vaddr: %p\n", reinterpret_cast<void *>(vaddr));
            return;
        }

        // A new line with its address starts after every 8 bytes: for 2-byte items that is at i =
        // 0, 4, 8 and so on.
        if (i * size % BYTES_PER_LINE == 0)
            dp_write_raw("%s%p: ", i ? "\n" : "", reinterpret_cast<void *>(vaddr));
        print_item(letter, size, value);
    }
    dp_write_raw("\n");
}

static int cmd_print(arguments args)
{
    ulong count = 1;
    const bool plausible = args.size() == 2 || args.size() == 3;
    // The number goes to n first because parse_number() stores a result even when it fails. In
    // "print x32 sym" the first word is no number, and count has to stay 1.
    if (ulong n; plausible && parse_number(args[0], 10, &n)) {
        count = n;
        args = args.subspan(1);
    }

    // The size is tested again because taking off the count may leave too little: "print 4 x32"
    // has only the format left.
    if (!plausible || args.size() < 2) {
        dp_write_raw("\nSyntax:\n"
                     "    print [<n>] <fmt> <vaddr/sym>\n\n"
                     "    <n> is the number of consecutive items to print\n"
                     "    <fmt> is {i|u|x}<bits>\n");
        dp_write_raw("       i - signed integer\n"
                     "       u - unsigned integer\n"
                     "       x - unsigned integer (hex)\n\n");
        return 0;
    }

    const char *fmt = args[0], *where = args[1];
    // With no bit count, x means single bytes and other letters mean 32 bits. A count that is
    // given must be 8, 16, 32 or 64, so an item has at most 8 bytes and fits the u64 in
    // print_memory(). The format is checked before the address, and only the first error is
    // reported.
    ulong bits = fmt[0] == 'x' ? 8 : 32;
    ulong vaddr = 0;

    if (fmt[1] && !(parse_number(fmt + 1, 10, &bits) && IN_RANGE_INC(bits, 8, 64) &&
                    std::has_single_bit(bits)))
        dp_write_raw("Invalid fmt: '%s'\n", fmt);
    else if (is_hex(where) && !parse_number(where + 2, 16, &vaddr))
        dp_write_raw("Invalid vaddr: %s\n", where);
    else if (is_hex(where) || resolve_symbol(where, &vaddr))
        print_memory(vaddr, count, fmt[0], bits / 8);
    return 0;
}

static int cmd_va2pa(arguments args)
{
    ulong vaddr, paddr;

    if (args.size() != 1 || !is_hex(args[0]) || !parse_number(args[0] + 2, 16, &vaddr))
        dp_write_raw("Expected vaddr\n");
    else if (get_mapping2(get_curr_pdir(), vaddr, &paddr))
        dp_write_raw("The vaddr %p is not mapped in the current pdir\n",
                     reinterpret_cast<void *>(vaddr));
    else
        dp_write_raw("%p\n", reinterpret_cast<void *>(paddr));
    return 0;
}

static int cmd_mmap(arguments)
{
    dump_memory_map();
    return 0;
}

static int cmd_quit(arguments)
{
    dp_write_raw("Debugger exit: leaving the system fully halted.");
    // The negative value ends the loop in dp_mini_debugger_tool() and becomes its result.
    return -1;
}

static int cmd_reboot(arguments)
{
    reboot();
}

// Declared ahead because the table needs its address, while its body walks the table.
static int cmd_help(arguments);

// clang-format off
static constexpr struct {
    const char *name;
    const char *alias;     // "" for none
    int (*run)(arguments); // negative to leave the debugger
    const char *help;
} all_debug_cmds[] = {
    {"help",    "?",   cmd_help,    "show this help"},
    {"resolve", "res", cmd_resolve, "resolve a symbol to a vaddr"},
    {"print",   "p",   cmd_print,   "print <n> <fmt> <vaddr/sym>: reads from mem"},
    {"va2pa",   "",    cmd_va2pa,   "va2pa <vaddr>: convert a vaddr to paddr"},
    {"mmap",    "",    cmd_mmap,    "Dump system's memory map"},
    {"quit",    "",    cmd_quit,    "quit the debugger and halt the machine"},
    {"reboot",  "",    cmd_reboot,  "reboot the machine"},
};
// clang-format on

static int cmd_help(arguments)
{
    dp_write_raw("\n%-12s %-8s %s\n", "Name", "Alias", "Help");
    dp_write_raw("----------------------------------------------------------\n");
    for (const auto &cmd : all_debug_cmds)
        dp_write_raw("%-12s %-8s %s\n", cmd.name, cmd.alias, cmd.help);
    dp_write_raw("\n");
    return 0;
}

// A word counts only once white space has ended it.
static int run_line(char *line)
{
    char *words[MAX_WORDS];
    size_t count = 0;

    for (char *start = line, *c = line; *c && count < MAX_WORDS; c++) {
        // The line is split in place: "p 4 x32 0x10" and its newline become four words, each ended
        // by a NUL. Repeated spaces add no empty words, since a word is kept only if c has moved
        // past start.
        if (isspace(*c)) {
            *c = '\0';
            if (c > start)
                words[count++] = start;
            start = c + 1;
        }
    }

    if (!count)
        return 0;

    for (const auto &cmd : all_debug_cmds)
        if (!strcmp(words[0], cmd.name) || !strcmp(words[0], cmd.alias))
            return cmd.run({words + 1, count - 1});

    dp_write_raw("Unrecognized command '%s'\n", words[0]);
    return 0;
}

static void discard_input(fs_handle *h)
{
    char buf[LINE_SIZE];

    // Without this flag, the read that follows the last waiting byte would block. It is cleared
    // again below so that the prompt does wait for input.
    h->fl_flags |= O_NONBLOCK;
    while (vfs_read(h, buf, sizeof(buf)) > 0)
        continue;
    h->fl_flags &= ~O_NONBLOCK;
}

int dp_mini_debugger_tool(ulong, ulong, ulong, ulong)
{
    const tty *t = get_curr_process_tty();
    if (!t) {
        printk("ERROR: the current process has no attached TTY\n");
        return -1;
    }

    fs_handle *h;
    if (devfs_kernel_create_handle_for(t->devfile, &h)) {
        printk("ERROR: cannot open process's TTY\n");
        return -1;
    }

    dp_write_raw("--- Zomek's panic debugger ---\n");
    discard_input(h);

    int rc;
    do {
        dp_write_raw("> ");
        // Zeroed on each round, with one byte held back from the read, so that run_line() finds a
        // NUL after the text and nothing of an earlier, longer line.
        char line[LINE_SIZE] = {};
        rc = vfs_read(h, line, sizeof(line) - 1);
        if (rc >= 0)
            rc = run_line(line);
    } while (rc >= 0);

    devfs_kernel_destory_handle(h);
    return rc;
}
