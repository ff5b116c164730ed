// Modules: the drivers and tools that start once the root filesystem is mounted.

#pragma once

struct module {
    const char *name;
    int priority; // lower starts first
    void (*init)();
};

void register_module(const module *m);
void init_modules();

// Registers a `static const module` from a static constructor.
#define REGISTER_MODULE(record)                          \
    [[gnu::constructor]] static void register_##record() \
    {                                                    \
        register_module(&record);                        \
    }
