// The registry of modules. Static constructors fill it; the start-up thread runs it.

#include <zomek/common/assert.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sort.h>

#include <span>

static const module *modules[32];
static u32 mods_count;

void register_module(const module *m)
{
    ASSERT(mods_count < ARRAY_SIZE(modules) - 1);
    modules[mods_count++] = m;
}

void init_modules()
{
    sort_by(modules, mods_count, [](const module *m) { return m->priority; });

    for (const module *m : std::span(modules, mods_count)) {
        printk("*** Init kernel module: %s\n", m->name);
        m->init();
    }
}
