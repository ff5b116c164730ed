// Page faults: copy-on-write first, then the mapped file, and otherwise a signal or a panic.

#include "page_table.h"
#include "pageframes.h"

#include <zomek/common/string.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/symbols.h>
#include <zomek/kernel/task.h>
#include <zomek/modules/tracing.h>

constexpr s16 USER_FAULT_LOG_LEVEL = 5;

struct page_fault {
    ulong vaddr;
    bool present; // the page is there, but does not allow the access
    bool write;
    bool user;

    explicit page_fault(const regs_t *r)
        : vaddr(read_cr2()), present(r->err_code & PAGE_FAULT_FL_PRESENT),
          write(r->err_code & PAGE_FAULT_FL_RW), user(r->err_code & PAGE_FAULT_FL_US)
    {
    }

    const char *access() const { return write ? "WRITE" : "READ"; }
};

// Trades a reference to a frame for one to a copy of it. 0 when out of memory.
static ulong copy_frame(ulong paddr)
{
    void *copy = kmalloc(PAGE_SIZE);
    if (!copy)
        return 0;
    ASSERT(frame_ref_count(va_to_pa(copy)) == 0);

    if (paddr == va_to_pa(zero_page))
        memset32(copy, 0, PAGE_SIZE / sizeof(u32));
    else
        memcpy32(copy, pa_to_va(paddr), PAGE_SIZE / sizeof(u32));

    retain_frame(va_to_pa(copy));
    release_frame(paddr);
    return va_to_pa(copy);
}

// A process that cannot have the copy it needs has to go. That is the one that faulted, unless it
// is process 1, whose end would stop the system: then the process that gives back the most memory
// goes instead, and process 1 writes again once it has gone. A process that lends its address
// space to a vfork child gives back nothing until the child lets go, so it is passed over.
static task *choose_oom_victim(task *faulting)
{
    if (faulting->tid != INIT_PID)
        return faulting;

    task *victim = faulting;
    size_t most = 0;
    for (task &ti : all_tasks()) {
        if (is_kernel_thread(&ti) || !ti.is_main_thread || ti.tid == INIT_PID ||
            ti.state == TASK_STATE_ZOMBIE || ti.pi->vforked || ti.vfork_stopped)
            continue;

        const size_t pages = pdir_private_pages(ti.pi->pdir);
        if (pages > most) {
            most = pages;
            victim = &ti;
        }
    }
    return victim;
}

bool handle_potential_cow(regs_t *r)
{
    const page_fault fault(r);
    if (!fault.present || !fault.write || fault.vaddr >= BASE_VA)
        return false;

    page_directory *pdir = get_curr_pdir();
    u32 *pte = find_page(pdir, fault.vaddr);
    if (!pte || !(*pte & PG_COW))
        return false;

    // The last of those who shared the frame keeps it.
    ulong paddr = entry_paddr(*pte);
    if (frame_ref_count(paddr) != 1)
        paddr = copy_frame(paddr);

    if (paddr) {
        replace_entry(pdir, fault.vaddr, pte, with_paddr((*pte & ~PG_COW) | PG_RW, paddr));
        return true;
    }

    // The kernel writes to user memory only by copies that can fail. A program cannot be told.
    if (!fault.user)
        return false;

    // Until the victim has gone, process 1 comes back here and finds it dying.
    task *victim = choose_oom_victim(get_curr_task());
    if (victim->nested_sig_handlers != SIG_TASK_DYING && !victim->sa_pending.has(SIGKILL)) {
        printk("Out-of-memory: killing pid %d\n", victim->tid);
        send_signal(victim->tid, SIGKILL, SIG_FL_PROCESS | SIG_FL_FORCED);
    }
    return true;
}

[[noreturn]] static void panic_on_kernel_fault(const page_fault &fault, ulong eip)
{
    long offset = 0;
    const char *symbol = find_sym_at_addr_safe(eip, &offset, nullptr);

    panic("PAGE FAULT in attempt to %s %p from %s%s\nEIP: %p [%s + %d]\n", fault.access(),
          reinterpret_cast<void *>(fault.vaddr), "kernel", fault.present ? "." : " (NON present).",
          reinterpret_cast<void *>(eip), symbol ? symbol : "???", int(offset));
}

// 0 when the page is now there, or else the signal that the program has earned.
static int resolve_user_fault(const page_fault &fault)
{
    user_mapping *um = process_get_user_mapping(fault.vaddr);
    if (!um || !um->h || (fault.write && !(um->prot & PROT_WRITE)))
        return SIGSEGV;

    return vfs_handle_fault(um, fault.vaddr, fault.present, fault.write) ? 0 : SIGBUS;
}

void handle_page_fault(regs_t *r)
{
    if (in_panic()) {
        printk("Page fault while already in panic state.\n");
        halt_forever();
    }
    ASSERT(!is_preemption_enabled());

    const page_fault fault(r);
    if (!fault.user)
        panic_on_kernel_fault(fault, r->eip);

    const int sig = resolve_user_fault(fault);
    if (!sig)
        return;

    trace_printk_int(USER_FAULT_LOG_LEVEL,
                     "USER PAGE FAULT in attempt to %s %p%s, EIP: %p, Cmdline: '%s'",
                     fault.access(), reinterpret_cast<void *>(fault.vaddr),
                     fault.present ? "" : " (NON present)", reinterpret_cast<void *>(r->eip),
                     get_curr_proc()->debug_cmdline);
    send_signal(get_curr_pid(), sig, SIG_FL_PROCESS | SIG_FL_FORCED);
}
