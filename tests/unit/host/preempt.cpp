// The host has no scheduler; only the counters are kept, so that assertions on them hold. Nothing
// else is waiting for the processor, so a yield keeps it.

#include <zomek/kernel/preempt.h>
#include <zomek/kernel/sched.h>

int __disable_preempt;
int __need_resched;

bool save_regs_and_schedule(bool)
{
    __need_resched = 0;
    return false;
}
