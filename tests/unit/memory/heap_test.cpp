// One buddy heap. It never touches its memory, so its addresses here are made up.

#include "machine.h"

#include <zomek/kernel/kmalloc_heap.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/preempt.h>

#include <gtest/gtest.h>
#include <host_printk.h>

#include <algorithm>
#include <random>

constexpr ulong BASE = 0x40000000;
// The low bits of the flags carry the sub-block size.
constexpr u32 PAGED = KMALLOC_FL_MULTI_STEP | PAGE_SIZE;
constexpr u32 ANY_PART = KFREE_FL_MULTI_STEP | KFREE_FL_ALLOW_SPLIT;
// Offset 0 is a valid block, so failure needs a value of its own.
constexpr long NONE = -1;

// The heap's callbacks receive only an address and a size, so what they record has to be static.
// create() empties both sets.
static std::set<ulong> backed; // granules, by offset
static std::set<ulong> unbackable;

static bool back_granule(ulong vaddr, size_t)
{
    if (unbackable.contains(vaddr - BASE))
        return false;
    EXPECT_TRUE(backed.insert(vaddr - BASE).second) << "backed twice";
    return true;
}

static void release_granule(ulong vaddr, size_t)
{
    EXPECT_TRUE(backed.erase(vaddr - BASE)) << "released but not backed";
}

class Heap : public testing::Test {
protected:
    // A failed assertion in here leaves only this helper, not the test that called it.
    void create(size_t size, size_t min_block, size_t granule = 0)
    {
        backed = unbackable = {};
        h = kalloc_obj<kmalloc_heap>();
        ASSERT_TRUE(kmalloc_create_heap(h, BASE, size, min_block, granule, !granule, nullptr,
                                        back_granule, release_granule));
    }

    // The argument is evaluated first, so a copy of `h` is complete before `h` is destroyed.
    // Destroying a heap leaves the kmalloc_heap object itself to be freed separately.
    void replace_with(kmalloc_heap *other)
    {
        kmalloc_destroy_heap(h);
        kfree_obj(std::exchange(h, other));
    }

    void TearDown() override
    {
        replace_with(nullptr);
        EXPECT_EQ(allocated_bytes(), allocated_before);
    }

    // Both speak of offsets into the heap, and leave the resulting size in `reserved`.
    long alloc(size_t size, u32 flags = 0)
    {
        // The assignment yields `reserved` itself, so the heap reads the request from it and
        // writes the real size back to the same place.
        void *ptr = per_heap_kmalloc(h, &(reserved = size), flags);
        return ptr ? reinterpret_cast<ulong>(ptr) - BASE : NONE;
    }

    // A size of 0 leaves it to the heap to find out how large the block is.
    void free(ulong offset, size_t size, u32 flags = 0)
    {
        per_heap_kfree(h, reinterpret_cast<void *>(BASE + offset), &(reserved = size), flags);
    }

    void expect_all_free()
    {
        EXPECT_EQ(h->mem_allocated, 0u);
        EXPECT_EQ(std::count(h->metadata_nodes, h->metadata_nodes + h->metadata_size, 0),
                  ssize_t(h->metadata_size));
        EXPECT_TRUE(backed.empty());
    }

    // Declared first, so it is the last member to be destroyed and covers TearDown() as well.
    preempt_guard no_preempt;
    const size_t allocated_before = allocated_bytes();
    kmalloc_heap *h;
    size_t reserved;
};

// The model knows only which units are in use. A request goes to the lowest free run of its size,
// rounded up to a power of two, that is aligned to that size.
struct heap_model {
    size_t unit;
    std::vector<bool> used;

    long find(size_t size) const
    {
        // With a unit of 64, a request for 300 bytes needs 5 units, which makes a run of 8; only
        // offsets 0, 512, 1024 and so on are tried. A run longer than the heap never enters the
        // loop.
        const size_t run = std::bit_ceil(div_round_up(size, unit));
        for (size_t at = 0; at + run <= used.size(); at += run)
            if (!any_used(at * unit, run * unit))
                return at * unit;
        return NONE;
    }

    // Offset and size must be multiples of the unit, because the divisions drop any remainder.
    bool any_used(size_t offset, size_t size) const
    {
        const auto first = used.begin() + offset / unit;
        return std::find(first, first + size / unit, true) != first + size / unit;
    }

    void set(size_t offset, size_t size, bool value)
    {
        std::fill_n(used.begin() + offset / unit, size / unit, value);
    }

    size_t used_bytes() const { return std::count(used.begin(), used.end(), true) * unit; }
};

struct geometry {
    size_t size, min_block, granule;
};

class HeapAgainstModel : public Heap, public testing::WithParamInterface<geometry> {};

TEST_P(HeapAgainstModel, RandomUse)
{
    const auto [heap_size, unit, granule] = GetParam();
    create(heap_size, unit, granule);

    struct range {
        size_t offset, size;
        bool divisible;
    };

    heap_model model{unit, std::vector<bool>(heap_size / unit)};
    std::vector<range> live;
    // The seed is fixed for each geometry, so a failure can be repeated.
    std::mt19937 random(heap_size + unit + granule);
    const auto below = [&](size_t n) { return random() % n; };

    const auto allocate = [&] {
        const bool divisible = below(2);
        // This gives 1 to 64 units and favours small numbers. An indivisible request then loses up
        // to one byte less than a unit, which still needs the same number of units.
        const size_t units = 1 + below(1u << below(7));
        const size_t size = divisible ? units * unit : units * unit - below(unit);

        const long offset = alloc(size, divisible ? KMALLOC_FL_MULTI_STEP | unit : 0);
        // The model is asked before it is updated. A failed assertion leaves only this lambda,
        // which is why the main loop also tests HasFailure().
        ASSERT_EQ(offset, model.find(size));
        if (offset == NONE)
            return;

        // Both kinds look for a run rounded up to a power of two, but a divisible block keeps only
        // what was asked for: 5 units reserve 5 of the 8, and the other 3 stay free.
        ASSERT_EQ(reserved, divisible ? size : std::bit_ceil(units) * unit);
        model.set(offset, reserved, true);
        live.push_back({size_t(offset), reserved, divisible});
    };

    const auto release = [&] {
        std::swap(live[below(live.size())], live.back());
        const range r = live.back();
        live.pop_back();

        // A divisible range loses a random middle part. Of 8 units, a head of 2 and a tail of 3
        // leave 3 to be freed; at least one unit always remains. Head and tail go back to `live`
        // as ranges of their own.
        const size_t head = r.divisible ? below(r.size / unit) * unit : 0;
        const size_t tail = r.divisible ? below((r.size - head) / unit) * unit : 0;
        const size_t size = r.size - head - tail;
        if (head)
            live.push_back({r.offset, head, true});
        if (tail)
            live.push_back({r.offset + head + size, tail, true});

        // An indivisible block is freed without its size half of the time, and `reserved` must
        // still come back right.
        free(r.offset + head, r.divisible || below(2) ? size : 0, r.divisible ? ANY_PART : 0);
        ASSERT_EQ(reserved, size);
        model.set(r.offset + head, size, false);
    };

    // Filling and draining by turns takes the heap through every degree of fullness.
    for (int step = 0; step < 8000 && !HasFailure(); step++) {
        const bool filling = step / 250 % 2 == 0;
        if (live.empty() || below(10) < (filling ? 7u : 1u))
            allocate();
        else
            release();

        // The run goes on with the copy, so the copy must know all the blocks handed out before.
        if (step % 500 == 0)
            replace_with(kmalloc_heap_dup(h));
        if (step % 16 != 0)
            continue;

        ASSERT_EQ(h->mem_allocated, model.used_bytes());
        // A granule must be backed exactly while some unit in it is in use. Without granules the
        // loop is skipped, as a step of 0 would never end.
        for (size_t offset = 0; granule && offset < heap_size; offset += granule)
            ASSERT_EQ(backed.contains(offset), model.any_used(offset, granule)) << offset;
    }

    while (!live.empty())
        release();
    expect_all_free();
}

// The second heap backs each smallest block separately; in the third, 16 smallest blocks share one
// granule.
INSTANTIATE_TEST_SUITE_P(, HeapAgainstModel,
                         testing::Values(geometry{32 * KB, 64, 0}, geometry{2 * MB, 4 * KB, 4 * KB},
                                         geometry{512 * KB, 1 * KB, 16 * KB}));

TEST_F(Heap, AFailedBackingIsUndone)
{
    create(64 * KB, PAGE_SIZE, PAGE_SIZE);

    for (ulong bad_page = 0; bad_page < 7; bad_page++) {
        for (u32 flags : {0u, PAGED}) {
            // The pages before the bad one are already backed when it fails. They must be released
            // again, and release_granule() complains if a page that was never backed is released
            // with them.
            unbackable = {bad_page * PAGE_SIZE};
            EXPECT_EQ(alloc(7 * PAGE_SIZE, flags), NONE);
            expect_all_free();
        }
    }
}

TEST_F(Heap, AddressesAloneAreNeverBacked)
{
    create(64 * KB, PAGE_SIZE, PAGE_SIZE);

    EXPECT_EQ(alloc(12 * KB, PAGED | KMALLOC_FL_NO_ACTUAL_ALLOC), 0);
    EXPECT_TRUE(backed.empty());
    // Freeing needs the matching flag; without it the heap would release granules that were never
    // backed.
    free(0, 12 * KB, ANY_PART | KFREE_FL_NO_ACTUAL_FREE);
    expect_all_free();
}

TEST_F(Heap, ABlockCanBeFreedWholeAfterSomeOfItsSubBlocks)
{
    create(64 * KB, 1 * KB);

    EXPECT_EQ(alloc(32 * KB, 4 * KB), 0);
    // This leaves 12 KB to 16 KB in use, so the 8 KB piece starting here is only half free and the
    // next request has to go past the block.
    free(8 * KB, 4 * KB);
    EXPECT_EQ(alloc(8 * KB), 32 * 1024); // the rest of the block is still in use
    free(32 * KB, 0);

    // The 4 KB freed earlier must not be subtracted a second time, or mem_allocated would not end
    // at 0.
    free(0, 32 * KB, KFREE_FL_ALLOW_SPLIT);
    expect_all_free();
}

TEST_F(Heap, AnExpandedCopyKeepsItsBlocks)
{
    create(64 * KB, PAGE_SIZE, PAGE_SIZE);
    EXPECT_EQ(alloc(60 * KB, PAGED), 0);
    EXPECT_EQ(alloc(8 * KB), NONE);

    replace_with(kmalloc_heap_dup_expanded(h, 256 * KB));
    // The old heap becomes the first quarter of the new one. The large block needs the free upper
    // half, 8 KB fits right behind the old heap, and 4 KB goes into the one page left over at 60
    // KB.
    EXPECT_EQ(alloc(128 * KB), 128 * 1024);
    EXPECT_EQ(alloc(8 * KB), 64 * 1024);
    EXPECT_EQ(alloc(4 * KB), 60 * 1024);

    free(0, 60 * KB, ANY_PART);
    for (ulong offset : {60 * KB, 64 * KB, 128 * KB})
        free(offset, 0);
    expect_all_free();
}

TEST_F(Heap, WrongFreesAreFatal)
{
    create(64 * KB, 2 * KB);
    alloc(4 * KB);
    alloc(4 * KB);
    free(0, 4 * KB);

    // Each of these runs in a child process, so the heap here keeps its state: the block at 0 is
    // free and the one at 4 KB is live. The last call fails because 6 KB is no multiple of 4 KB.
    EXPECT_DEATH(free(4 * KB, 2 * KB), R"(calculated_size\[4096\] != user_size\[2048\].*Double)");
    EXPECT_DEATH(free(0, 4 * KB), "Double free");
    EXPECT_DEATH(free(0, 0), "Double free");
    EXPECT_DEATH(free(6 * KB, 4 * KB), "ASSERTION");
}

TEST_F(Heap, ABusyHeapRefusesAllocationsAndDefersFrees)
{
    create(64 * KB, 2 * KB);
    alloc(3000);

    h->in_use = 1;
    EXPECT_EQ(alloc(1), NONE);
    free(0, 3000);
    machine.run_jobs(); // still busy: deferred again
    EXPECT_EQ(h->mem_allocated, 4 * KB);

    h->in_use = 0;
    machine.run_jobs();
    expect_all_free();
}

TEST_F(Heap, EightFreesCanBeDeferredWithNoMemoryLeft)
{
    create(64 * KB, 2 * KB);
    for (int i = 0; i < 9; i++)
        alloc(1);

    // Taken only after the heap and its blocks exist, since creating them needs memory too.
    const memory_hog hog;
    h->in_use = 1;
    take_kernel_messages();

    // A job that cannot be queued must not use up one of the eight records.
    machine.worker_queue_full = true;
    free(0, 1);
    machine.worker_queue_full = false;
    EXPECT_NE(take_kernel_messages().find("enqueue fail"), std::string::npos);

    // Eight of these use up the reserved records and the ninth is dropped, so one block of 2 KB is
    // still allocated at the end.
    for (int i = 0; i < 9; i++)
        free(i * 2 * KB, 1);
    EXPECT_NE(take_kernel_messages().find("OOM"), std::string::npos);

    h->in_use = 0;
    machine.run_jobs();
    EXPECT_EQ(h->mem_allocated, 2 * KB);
}
