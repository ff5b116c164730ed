// Parses the kernel command line. This runs before there is a console, so its messages are queued.

#include <zomek/common/arith.h>
#include <zomek/common/assert.h>
#include <zomek/common/itoa.h>
#include <zomek/common/string.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/symbols.h>

static constexpr long DEFAULT_TTYS = 2;

long kopt_ttys = DEFAULT_TTYS;
const char *kopt_selftest;
bool kopt_sched_alive_thread;
bool kopt_sercon;
bool kopt_noacpi;
bool kopt_fb_no_opt;
bool kopt_fb_no_wc;
bool kopt_no_fpu_memcpy;
bool kopt_panic_kb;
bool kopt_panic_nobt;
bool kopt_panic_regs;
bool kopt_panic_mmap;
bool kopt_big_scroll_buf;
bool kopt_ps2_log;
bool kopt_ps2_selftest;

const char *cmd_args[MAX_CMD_ARGS] = {"/initrd/bin/init"};
void (*self_test_to_run)();

namespace {

enum kopt_type {
    KOPT_BOOL,
    KOPT_LONG,
    KOPT_ULONG,
    KOPT_WORD
};

struct kopt {
    const char *name;
    const char *alias; // "" for none
    kopt_type type;
    void *variable;

    bool answers_to(const char *word) const
    {
        return *word && (!strcmp(word, name) || !strcmp(word, alias));
    }
};

struct parser {
    enum {
        OPTIONS,
        VALUE_EXPECTED,
        COMMAND
    } state = OPTIONS;
    const kopt *last_opt = nullptr;
    int last_custom_cmd_n = 0;
};

} // namespace

// clang-format off
static constexpr kopt all_kopts[] = {
    {"ttys",               "",     KOPT_LONG, &kopt_ttys},
    {"selftest",           "",     KOPT_WORD, &kopt_selftest},
    {"sched_alive_thread", "sat",  KOPT_BOOL, &kopt_sched_alive_thread},
    {"sercon",             "",     KOPT_BOOL, &kopt_sercon},
    {"noacpi",             "",     KOPT_BOOL, &kopt_noacpi},
    {"fb_no_opt",          "",     KOPT_BOOL, &kopt_fb_no_opt},
    {"fb_no_wc",           "",     KOPT_BOOL, &kopt_fb_no_wc},
    {"no_fpu_memcpy",      "",     KOPT_BOOL, &kopt_no_fpu_memcpy},
    {"panic_kb",           "pk",   KOPT_BOOL, &kopt_panic_kb},
    {"panic_nobt",         "nobt", KOPT_BOOL, &kopt_panic_nobt},
    {"panic_regs",         "pr",   KOPT_BOOL, &kopt_panic_regs},
    {"panic_mmap",         "pm",   KOPT_BOOL, &kopt_panic_mmap},
    {"big_scroll_buf",     "bb",   KOPT_BOOL, &kopt_big_scroll_buf},
    {"ps2_log",            "plg",  KOPT_BOOL, &kopt_ps2_log},
    {"ps2_selftest",       "pse",  KOPT_BOOL, &kopt_ps2_selftest},
};
// clang-format on

// The boot loader's copy of the line does not last, so the words that must are kept here.
static char args_buf[4096];
static size_t args_buf_used;

static const char *keep(const char *word)
{
    const size_t size = strlen(word) + 1;
    if (args_buf_used + size >= sizeof(args_buf))
        return nullptr;

    char *copy = strcpy(args_buf + args_buf_used, word);
    args_buf_used += size;
    return copy;
}

static void debug_check_all_kopts()
{
    for (u32 i = 0; i < ARRAY_SIZE(all_kopts); i++) {
        const kopt &opt = all_kopts[i];

        for (u32 j = 0; j < i; j++)
            if (all_kopts[j].answers_to(opt.name) || all_kopts[j].answers_to(opt.alias))
                panic("Name conflict between kopt[%u] and kopt[%u]", i, j);

        if (opt.answers_to("cmd"))
            panic("Cannot use 'cmd' as name or alias for kopt[%u]", i);
    }
}

static void set_value(const kopt *opt, const char *token)
{
    int error;

    if (opt->type == KOPT_LONG) {
        const long value = zomek_strtol(token, nullptr, 10, &error);
        if (error)
            printk("WARNING: failed to parse integer argument '%s'\n", token);
        else
            *static_cast<long *>(opt->variable) = value;
    } else if (opt->type == KOPT_ULONG) {
        const bool hex = !strncmp(token, "0x", 2);
        const ulong value = zomek_strtoul(hex ? token + 2 : token, nullptr, hex ? 16 : 10, &error);
        if (error)
            printk("WARNING: failed to parse unsigned argument '%s'\n", token);
        else
            *static_cast<ulong *>(opt->variable) = value;
    } else if (const char *word = keep(token)) {
        *static_cast<const char **>(opt->variable) = word;
    } else {
        printk("WARNING: no buffer space for argument: '%s'\n", token);
    }
}

static void add_cmd_arg(parser *p, const char *token)
{
    if (p->last_custom_cmd_n == MAX_CMD_ARGS - 1)
        panic("Too many arguments");

    const char *arg = keep(token);
    if (!arg)
        panic("Args too long");
    cmd_args[p->last_custom_cmd_n++] = arg;
}

static bool take_bool_value(parser *p, const char *token)
{
    const bool yes = !strcmp(token, "1") || !strcmp(token, "true");
    if (!yes && strcmp(token, "0") && strcmp(token, "false"))
        return false;

    if (!p->last_opt) {
        printk("WARNING: Unexpected naked bool value '%s'\n", token);
    } else if (p->last_opt->type != KOPT_BOOL) {
        printk("WARNING: Unexpected bool value '%s'\n", token);
    } else {
        *static_cast<bool *>(p->last_opt->variable) = yes;
        p->last_opt = nullptr;
    }
    return true;
}

static bool take_option(parser *p, const char *token)
{
    if (!strcmp(token, "-cmd") || !strcmp(token, "--")) {
        p->state = parser::COMMAND;
        return true;
    }

    for (const kopt &opt : all_kopts) {
        if (token[0] != '-' || !opt.answers_to(token + 1))
            continue;

        p->last_opt = &opt;
        if (opt.type == KOPT_BOOL)
            *static_cast<bool *>(opt.variable) = true;
        else
            p->state = parser::VALUE_EXPECTED;
        return true;
    }
    return false;
}

static void take_token(parser *p, const char *token, bool first)
{
    if (p->state == parser::COMMAND) {
        add_cmd_arg(p, token);
    } else if (p->state == parser::VALUE_EXPECTED) {
        set_value(p->last_opt, token);
        p->state = parser::OPTIONS;
    } else if (!take_bool_value(p, token) && !take_option(p, token)) {
        const bool image_path = first && token[0] != '-'; // some boot loaders start with it
        if (!image_path)
            printk("WARNING: Unrecognized cmdline option '%s'\n", token);
    }
}

static void check_ttys()
{
    if (kopt_sercon) {
        if (kopt_ttys != DEFAULT_TTYS)
            printk("WARNING: Ignored -ttys because of -sercon\n");
        kopt_ttys = 1;
    }

    if (!IN_RANGE_INC(kopt_ttys, 1, MAX_TTYS)) {
        printk("WARNING: Invalid value '%ld' for ttys. Expected range: [1, %d]\n", kopt_ttys,
               MAX_TTYS);
        kopt_ttys = DEFAULT_TTYS;
    }
}

static void find_self_test()
{
    static constexpr char stars[] = "*******************************************************";

    char name[256];
    snprintk(name, sizeof(name), "selftest_%s", kopt_selftest);
    self_test_to_run = reinterpret_cast<void (*)()>(find_addr_of_symbol(name));

    if (self_test_to_run) {
        printk("*** Run selftest: '%s' ***\n", kopt_selftest);
    } else {
        printk("%s\n", stars);
        printk("ERROR: self test function '%s' not found.\n", name);
        printk("%s\n", stars);
    }
}

void parse_kernel_cmdline(const char *cmdline)
{
    printk("Kernel cmdline: '%s'\n", cmdline);
    debug_check_all_kopts();

    parser p;
    bool first = true;

    for (const char *s = cmdline; *s;) {
        if (*s == ' ') {
            s++;
            continue;
        }

        char token[256];
        size_t len = 0;
        for (; *s && *s != ' '; s++)
            if (len < sizeof(token) - 1)
                token[len++] = *s;
        token[len] = '\0';

        take_token(&p, token, first);
        first = false;
    }

    check_ttys();
    if (kopt_selftest)
        find_self_test();
}
