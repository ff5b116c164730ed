// Stack traces and register dumps.

#include "entry.h"

#include <zomek/common/string.h>
#include <zomek/kernel/arch/panic_regs.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/symbols.h>
#include <zomek/kernel/task.h>

// Turns saved registers and chains of EBP frames into printed text. stackwalk32() collects return
// addresses in its caller's array, and dump_stacktrace() looks up their names. dump_regs() prints
// a whole record and leaves the flags word to dump_eflags(). panic_save_current_task_state()
// prints nothing: it keeps a static copy of the record, to which the current task's state_regs
// then points.
constexpr u32 MAX_STACKTRACE_FRAMES = 32;

// What EBP points at.
struct stack_frame {
    ulong caller_ebp;
    ulong return_address;
};

regs_t panic_state_regs;

void panic_save_current_task_state(regs_t *r)
{
    regs_clean_selectors(r);

    panic_state_regs = *r;
    if (task *curr = get_curr_task())
        curr->state_regs = &panic_state_regs;
}

u32 stackwalk32(ulong *frames, u32 max, ulong ebp, page_directory *pdir)
{
    // Zero asks for the current stack, beginning with the frame in use here.
    if (!ebp)
        ebp = address_of(__builtin_frame_address(0));

    u32 count = 0;
    while (count < max && ebp >= BASE_VA) {
        stack_frame frame;

        // Without a page directory the frame is read directly, so it must be mapped in the current
        // address space. With one, a failed read just ends the walk.
        if (!pdir)
            memcpy(&frame, reinterpret_cast<void *>(ebp), sizeof(frame));
        else if (virtual_read(pdir, ebp, &frame, sizeof(frame)) < 0)
            break;

        // A zero saved EBP marks the end of the chain. The return address in that last frame is
        // not recorded.
        if (!frame.caller_ebp || !frame.return_address)
            break;

        frames[count++] = frame.return_address;
        ebp = frame.caller_ebp;
    }
    return count;
}

void dump_stacktrace(ulong ebp, page_directory *pdir)
{
    ulong frames[MAX_STACKTRACE_FRAMES];
    const u32 count = stackwalk32(frames, ARRAY_SIZE(frames), ebp, pdir);

    printk("Stacktrace (%u frames):\n", count);

    for (u32 i = 0; i < count; i++) {
        // Name the call, not what follows it: after one that never returns, another function may.
        long offset = -1;
        const char *name = find_sym_at_addr(frames[i] - 1, &offset, nullptr);
        // Adding 1 undoes the subtraction above. If a function of 32 bytes ends in a call, the
        // lookup finds offset 31 and the line shows + 32.
        printk("[%p] %s + %ld\n", (void *)frames[i], name ? name : "???", offset + 1);
    }
    printk("\n");
}

void dump_eflags(u32 f)
{
    static constexpr struct {
        u32 bit;
        char name[5];
    } flags[] = {
        {EFLAGS_ID, "ID "}, {EFLAGS_VIP, "VIP "}, {EFLAGS_VIF, "VIF "}, {EFLAGS_AC, "AC "},
        {EFLAGS_VM, "VM "}, {EFLAGS_RF, "RF "},   {EFLAGS_NT, "NT "},   {EFLAGS_OF, "OF "},
        {EFLAGS_DF, "DF "}, {EFLAGS_IF, "IF "},   {EFLAGS_TF, "TF "},   {EFLAGS_SF, "SF "},
        {EFLAGS_ZF, "ZF "}, {EFLAGS_AF, "AF "},   {EFLAGS_PF, "PF "},   {EFLAGS_CF, "CF "},
    };

    // Five bytes for each of 16 flags make 80. A name has at most four characters, so all of them
    // fit with the terminator.
    char names[ARRAY_SIZE(flags) * sizeof(flags[0].name)] = "";
    for (const auto &flag : flags)
        if (f & flag.bit)
            strcat(names, flag.name);

    // For 0x3202 this shows IF and an IOPL of 3.
    printk("eflags: %p [ %s], IOPL: %u\n", (void *)f, names, f >> EFLAGS_IOPL_SHIFT & 3);
}

void dump_regs(const regs_t *r)
{
    const auto hex = [](u32 value) { return reinterpret_cast<void *>(value); };

    dump_eflags(r->eflags);
    printk("ss:  %p, cs:  %p, ds:  %p, esp: %p\n", hex(r->ss), hex(r->cs), hex(r->ds),
           hex(r->useresp));
    printk("eip: %p, eax: %p, ecx: %p, edx: %p\n", hex(r->eip), hex(r->eax), hex(r->ecx),
           hex(r->edx));
    printk("ebx: %p, ebp: %p, esi: %p, edi: %p\n", hex(r->ebx), hex(r->ebp), hex(r->esi),
           hex(r->edi));
}
