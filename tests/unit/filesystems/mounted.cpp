// Start-up, and stand-ins for the rest of the kernel.

#include "mounted.h"

#include <zomek/common/build_info.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/fs/devfs.h>
#include <zomek/kernel/fs/mount.h>
#include <zomek/kernel/fs/ramfs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/rwlock.h>

// Mounts the filesystems once before the first test and supplies the kernel functions that they
// call. Modules put themselves in this table through register_module(), and start_module() later
// runs one by name. Mappings are entries in `mapped_pages`, which tests read and preset; locks
// never wait, and copies to or from user memory always fail.
static const module *modules[2];

void register_module(const module *m)
{
    modules[modules[0] != nullptr] = m;
}

void start_module(const char *name)
{
    // Both entries are dereferenced, so two modules must have registered by now. A name that
    // matches neither starts nothing.
    for (const module *m : modules)
        if (!strcmp(m->name, name))
            m->init();
}

struct mounted_filesystems : testing::Environment {
    void SetUp() override
    {
        // The root has to be there before anything can be mounted below it. A failed assertion
        // returns from SetUp(), which skips the other two.
        ASSERT_EQ(mp_init(ramfs_create(SIZE_MAX)), 0);
        init_devfs();
        start_module("sysfs");
    }
};

// The initializer runs before main(), in time for GoogleTest to call SetUp(). GoogleTest owns the
// object and deletes it.
[[maybe_unused]] static auto *const mounted =
    testing::AddGlobalTestEnvironment(new mounted_filesystems);

std::map<ulong, ulong> mapped_pages;

int map_page(page_directory *, ulong vaddr, ulong paddr, u32)
{
    return mapped_pages.emplace(vaddr, paddr).second ? 0 : -EADDRINUSE;
}

size_t map_pages(page_directory *pdir, ulong vaddr, ulong paddr, size_t count, u32 flags)
{
    // Stops at the first page that is taken and keeps those before it. With 0x3000 taken, four
    // pages from 0x1000 give 2, and the caller has to undo these.
    size_t n = 0;
    while (n < count && !map_page(pdir, vaddr + n * PAGE_SIZE, paddr + n * PAGE_SIZE, flags))
        n++;
    return n;
}

size_t unmap_pages_permissive(page_directory *, ulong vaddr, size_t count, bool)
{
    // The subtraction is unsigned: an address below `vaddr` wraps to a huge value, so one
    // comparison checks both ends of the range.
    return std::erase_if(mapped_pages,
                         [&](auto page) { return page.first - vaddr < count * PAGE_SIZE; });
}

void *kzmalloc(size_t size)
{
    void *block = kmalloc(size);
    return block ? memset(block, 0, size) : nullptr;
}

// clang-format off
page_directory *__kernel_pdir;
bool __in_panic;
const build_info zomek_build_info = {};
const char zomek_build_type[] = "Release";

s64 get_timestamp() { return 0; }
k_timespec64 coarse_real_time_get_timespec() { return {}; }

int copy_from_user(void *, user_ptr<const void>, size_t) { return -EFAULT; }
int copy_to_user(user_ptr<void>, const void *, size_t) { return -EFAULT; }

int map_zero_page(page_directory *pdir, ulong vaddr, u32) { return map_page(pdir, vaddr, 0, 0); }
// erase() gives the number of entries removed, so this is 0 for a mapped page and 1 for one that
// was not.
int unmap_page_permissive(page_directory *, ulong vaddr, bool) { return !mapped_pages.erase(vaddr); }
size_t unmap_pages(page_directory *pdir, ulong vaddr, size_t count, bool) { return unmap_pages_permissive(pdir, vaddr, count, false); }
void retain_pageframes_mapped_at(page_directory *, const void *, size_t) {}
void release_pageframes_mapped_at(page_directory *, const void *, size_t) {}
int generic_fs_munmap(user_mapping *, ulong, size_t) { return 0; }
void remove_all_mappings_of_handle(process *, fs_handle *) {}

extern task *__current;
void rwlock_wp_init(rwlock_wp *rw, bool) { *rw = {}; }
void rwlock_wp_destroy(rwlock_wp *) {}
void rwlock_wp_shlock(rwlock_wp *) {}
void rwlock_wp_shunlock(rwlock_wp *) {}
void rwlock_wp_exlock(rwlock_wp *rw) { rw->ex_owner = __current; }
void rwlock_wp_exunlock(rwlock_wp *rw) { rw->ex_owner = nullptr; }
// clang-format on
