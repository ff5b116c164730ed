// The host has no scheduler; only the counter is kept, so that assertions on it hold.

#include <zomek/kernel/preempt.h>

int __disable_preempt;
