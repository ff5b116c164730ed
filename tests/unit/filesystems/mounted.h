// The real VFS with "/", "/dev" and "/syst" mounted, for what no program can bring about: drivers
// and properties that this kernel does not have, and a heap that fails at a chosen moment.

#pragma once

// GoogleTest brings in the C library's file records and constants. The kernel has its own.
#define stat64 libc_stat64
#include <gtest/gtest.h>
#undef stat64
#undef ACCESSPERMS
#undef S_IFMT
#undef S_IFIFO
#undef S_IFCHR
#undef S_IFDIR
#undef S_IFBLK
#undef S_IFREG
#undef S_IFLNK
#undef S_IRUSR
#undef S_IWUSR
#undef S_IXUSR
#undef SEEK_SET
#undef SEEK_CUR
#undef SEEK_END

#include "tests/unit/vfs/lone_task.h"

#include <host_printk.h>
#include <zomek/kernel/fs/vfs.h>

#include <map>

void start_module(const char *name);

// The one address space: the physical address of each mapped page.
extern std::map<ulong, ulong> mapped_pages;

class open_file : noncopyable {
public:
    fs_handle *h = nullptr;
    const int error;

    explicit open_file(const std::string &path, int flags = O_RDONLY)
        : error(vfs_open(path.c_str(), &h, flags, 0644))
    {
    }

    explicit open_file(fs_handle *original) : error(vfs_dup(original, &h)) {}

    ~open_file()
    {
        if (h)
            vfs_close(h);
    }

    std::string read(size_t len = 256)
    {
        std::string text(len, '\0');
        const ssize_t count = error ? error : vfs_read(h, text.data(), len);
        return count < 0 ? strerrorname_np(-count) : text.substr(0, count);
    }

    int write(const std::string &text)
    {
        return error ? error : vfs_write(h, text.data(), text.size());
    }
};

// Lets `attempt` run out of memory at each of its allocations in turn, until it gives 0. No failure
// may keep any memory, and `after_failure` checks what else must be as it was.
template <typename Attempt, typename Check>
void fail_each_allocation(Attempt attempt, Check after_failure)
{
    const size_t in_use = heap_bytes_in_use;

    for (int allowed = 0;; allowed++) {
        allocations_left = allowed;
        const int rc = attempt();
        allocations_left = -1;
        if (rc == 0)
            return;

        ASSERT_TRUE(rc == -ENOMEM || rc == -ENOSPC) << rc;
        ASSERT_EQ(heap_bytes_in_use, in_use) << "with " << allowed << " allocations";
        after_failure();
    }
}
