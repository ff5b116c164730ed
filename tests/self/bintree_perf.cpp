// From how many elements on the AVL tree beats a list.

#include "support.h"

#include <zomek/kernel/kmalloc.h>

#include <span>

constexpr u32 lookup_elems[] = {10, 15, 20, 25, 35, 50, 75, 100, 250, 500, 1000};
constexpr u32 insert_elems[] = {250, 500, 1000};
constexpr u32 ROUNDS = 100;

struct record {
    bintree_node tree_node;
    list_node node;
    long key;
};

static long compare_keys(long a, long b)
{
    return a - b;
}

using word_tree = keyed_tree<&record::tree_node, &record::key>;
using generic_tree = keyed_tree<&record::tree_node, &record::key, compare_keys>;

// The same records in both containers.
struct containers {
    std::span<record> records;
    record *root = nullptr;
    list all = {};

    void fill_tree()
    {
        root = nullptr;
        for (record &r : records)
            word_tree(root).insert(&r);
    }

    void fill_list()
    {
        list_init(&all);
        for (record &r : records)
            list_add_tail(&all, &r.node);
    }

    record *find_in_list(long key) const
    {
        for (record &r : list_of<&record::node>(all))
            if (r.key == key)
                return &r;
        return nullptr;
    }
};

// `round` deals with every record once.
template <typename Round>
static u32 cycles_per_record(const containers &c, Round round)
{
    preempt_guard no_preempt;
    return average_cycles(ROUNDS, round) / c.records.size();
}

template <typename Find>
static u32 cycles_per_lookup(const containers &c, Find find)
{
    return cycles_per_record(c, [&] {
        for (const record &r : c.records) {
            const record *obj = find(r.key);
            ASSERT(obj != NULL);
        }
    });
}

static void print_header(const char *operation)
{
    printk("Zomek's BST %s performance compared to linked list\n", operation);
    printk("    elems    |    bst     |     list\n");
}

static void print_row(u32 count, u32 tree_cycles, u32 list_cycles)
{
    printk("    %5u    |   %5u    |    %5u    \n", count, tree_cycles, list_cycles);
}

template <typename Tree>
static void time_lookups(const char *operation, record *records)
{
    print_header(operation);

    for (u32 count : lookup_elems) {
        if (se_is_stop_requested())
            return;

        containers c = {.records = {records, count}};
        c.fill_tree();
        c.fill_list();
        print_row(count, cycles_per_lookup(c, [&](long key) { return Tree(c.root).find(key); }),
                  cycles_per_lookup(c, [&](long key) { return c.find_in_list(key); }));
    }
}

static void time_insertions(record *records)
{
    print_header("insert");

    for (u32 count : insert_elems) {
        containers c = {.records = {records, count}};
        print_row(count, cycles_per_record(c, [&] { c.fill_tree(); }),
                  cycles_per_record(c, [&] { c.fill_list(); }));
    }
}

SELF_TEST(bintree_perf, se_med)
{
    auto *records = kalloc_array<record>(random_values.size());
    ASSERT(records);

    for (size_t i = 0; i < random_values.size(); i++)
        records[i].key = random_values[i];

    time_lookups<word_tree>("ptr-lookup", records);
    time_lookups<generic_tree>("generic-lookup", records);
    time_insertions(records);

    kfree_array(records, random_values.size());
    se_end();
}
