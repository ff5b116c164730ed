// The names of the system calls, taken from the kernel's symbols, and choosing calls by name.

#include <zomek/common/errno.h>
#include <zomek/common/string.h>
#include <zomek/kernel/bintree.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/symbols.h>
#include <zomek/kernel/syscalls.h>

#include "tracer.h"

static constexpr char HANDLER_PREFIX[] = "sys_";
static constexpr size_t HANDLER_PREFIX_LEN = sizeof(HANDLER_PREFIX) - 1;
static constexpr size_t MAX_PATTERN_LEN = 31;

namespace {

struct symbol_node {
    bintree_node node;
    int sys_n;
    const void *handler;
    const char *name;
};

using symbol_tree = keyed_tree<&symbol_node::node, &symbol_node::handler>;

} // namespace

static symbol_node *syms_buf; // by system-call number
static symbol_node *syms_bintree;

// These three are guarded by disabling preemption.
bool *traced_syscalls;
static char *traced_syscalls_str;
static int traced_syscalls_count;

static int elf_symbol_cb(const kernel_symbol *sym, void *)
{
    if (strncmp(sym->name, HANDLER_PREFIX, HANDLER_PREFIX_LEN))
        return 0;

    const void *handler = reinterpret_cast<void *>(sym->vaddr);
    const int sys_n = get_syscall_num(handler);
    if (sys_n >= 0 && !syms_buf[sys_n].name) {
        syms_buf[sys_n] = {.sys_n = sys_n, .handler = handler, .name = sym->name};
        symbol_tree(syms_bintree).insert(&syms_buf[sys_n]);
    }
    return 0;
}

const char *tracing_get_syscall_name(u32 sn)
{
    const symbol_node *sym = symbol_tree(syms_bintree).find(get_syscall_func_ptr(sn));
    return sym ? sym->name : nullptr;
}

// ? is any one character; * is any rest, and only at the end of the pattern.
static bool matches(const char *name, std::span<const char> pattern)
{
    for (const char &c : pattern) {
        if (c == '*')
            return &c == &pattern.back();
        if (!*name || (c != '?' && c != *name))
            return false;
        name++;
    }
    return !*name;
}

static void apply_pattern(std::span<const char> pattern)
{
    const bool traced = pattern[0] != '!';
    if (!traced)
        pattern = pattern.subspan(1);

    for (const symbol_node &sym : symbol_tree(syms_bintree))
        if (matches(sym.name + HANDLER_PREFIX_LEN, pattern))
            traced_syscalls[sym.sys_n] = traced;
}

static bool apply_expression(const char *expr)
{
    if (strlen(expr) >= TRACED_SYSCALLS_STR_SIZE)
        return false;

    for (const char *s = expr; *s;) {
        size_t len = 0;
        while (s[len] && s[len] != ',' && s[len] != ' ')
            len++;

        if (len > MAX_PATTERN_LEN)
            return false;
        if (len)
            apply_pattern({s, len});
        s += max<size_t>(len, 1);
    }
    return true;
}

int set_traced_syscalls(const char *expr)
{
    preempt_guard no_preempt;

    bzero(traced_syscalls, MAX_SYSCALLS);
    if (!apply_expression(expr)) {
        bzero(traced_syscalls, MAX_SYSCALLS);
        return -ENAMETOOLONG;
    }

    traced_syscalls_count = 0;
    for (u32 sn = 0; sn < MAX_SYSCALLS; sn++)
        traced_syscalls_count += traced_syscalls[sn];

    strcpy(traced_syscalls_str, expr);
    return 0;
}

void get_traced_syscalls_str(char *buf, size_t len)
{
    memcpy(buf, traced_syscalls_str, min(len, TRACED_SYSCALLS_STR_SIZE));
}

int get_traced_syscalls_count()
{
    return traced_syscalls_count;
}

void init_syscall_filter()
{
    allocate_table(syms_buf, MAX_SYSCALLS, "syms_buf");
    allocate_table(traced_syscalls, MAX_SYSCALLS, "traced_syscalls");
    allocate_table(traced_syscalls_str, TRACED_SYSCALLS_STR_SIZE, "traced_syscalls_str");

    foreach_symbol(elf_symbol_cb, nullptr);

    const int rc = set_traced_syscalls("*");
    ASSERT(rc == 0);
}
