// The list, the tree and the rings, each against a model under seeded random use.

#include <zomek/common/list.h>
#include <zomek/kernel/bintree.h>
#include <zomek/kernel/ringbuf.h>
#include <zomek/kernel/safe_ringbuf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <set>

// Elements for the list and the tree tests, where one key is held as a number and as text. The
// tree and ring tests make random changes to a container and to a standard one side by side, and
// compare the two as they go. The seeds are fixed, so a failure comes back on the next run.
struct item {
    long key;
    char name[8]; // sorts as the key does
    list_node link;
    bintree_node node;
};

TEST(List, AWalkMayFreeTheElementItStandsOn)
{
    list l;
    list_init(&l);
    for (long key = 0; key < 5; key++)
        list_add_tail(&l, &(new item{key})->link);

    const list_of<&item::link> items(l);
    EXPECT_EQ(items.after(items.first())->key, 1);
    EXPECT_EQ(items.after(items.last()), nullptr);

    long expected = 0;
    // The body frees the element, so the iterator must have fetched the next one before the body
    // runs.
    for (item &i : items) {
        EXPECT_EQ(i.key, expected++);
        list_remove(&i.link);
        delete &i;
    }
    EXPECT_EQ(expected, 5);
    EXPECT_EQ(items.first(), nullptr);
}

static int checked_height(void *obj)
{
    if (!obj)
        return -1;

    // An empty subtree counts as -1, which makes a leaf max(-1, -1) + 1 = 0. The two sides may
    // differ by one at most, and the stored height must match the one worked out from the
    // children.
    const bintree_node &node = static_cast<item *>(obj)->node;
    const int left = checked_height(node.left_obj), right = checked_height(node.right_obj);
    EXPECT_LE(abs(left - right), 1);
    EXPECT_EQ(node.height, std::max(left, right) + 1);
    return node.height;
}

// Removed elements are freed, so ASan sees any rebalancing that still goes through one.
template <typename Tree, auto Key>
static void exercise_tree()
{
    std::mt19937 random(2);
    std::set<long> model;
    item *root = nullptr;
    // The tree works on `root` itself, so the checks below can start from this variable.
    const Tree tree(root);

    for (int step = 0; step < 60000; step++) {
        // Twelve keys at first, for many duplicates and a tree that often runs empty, then 600 for
        // deeper rebalancing.
        auto fresh = std::make_unique<item>(long(random() % (step < 5000 ? 12 : 600)));
        // Padded with zeros so that strcmp() sorts as the numbers do: "0008" comes before "0012",
        // while "8" would come after "12".
        snprintf(fresh->name, sizeof(fresh->name), "%04hu", u16(fresh->key));
        const long key = fresh->key;
        ASSERT_EQ(tree.find(fresh.get()->*Key) != nullptr, model.contains(key));

        if (random() % 2) {
            const bool inserted = tree.insert(fresh.get());
            ASSERT_EQ(inserted, model.insert(key).second);
            // The tree holds the element from here on. A refused duplicate stays with `fresh` and
            // is freed at the end of the step.
            if (inserted)
                fresh.release();
        } else {
            // `fresh` serves only as the key. What comes back is the element that was in the tree,
            // and it is freed at once.
            const std::unique_ptr<item> gone(tree.remove(fresh.get()));
            ASSERT_EQ(gone != nullptr, model.erase(key) == 1);
        }

        // A full walk at every step would be slow, so only every 199th is checked. An empty tree
        // has no first or last key to compare.
        if (step % 199 || model.empty())
            continue;

        checked_height(root);
        std::vector<long> forward, backward;
        for (item &i : tree)
            forward.push_back(i.key);
        const auto collect = [](void *obj, void *keys) {
            static_cast<std::vector<long> *>(keys)->push_back(static_cast<item *>(obj)->key);
            return 0;
        };
        // The final `true` asks for the reverse order, and a callback result of 0 keeps the walk
        // going.
        bintree_in_order_visit_internal(root, collect, &backward, offsetof(item, node), true);

        ASSERT_EQ(forward, std::vector(model.begin(), model.end()));
        ASSERT_EQ(backward, std::vector(model.rbegin(), model.rend()));
        ASSERT_EQ(tree.first()->key, forward.front());
        ASSERT_EQ(tree.last()->key, forward.back());
    }
}

TEST(Tree, KeyedByWordMatchesASet)
{
    exercise_tree<keyed_tree<&item::node, &item::key>, &item::key>();
}

TEST(Tree, KeyedByComparatorMatchesASet)
{
    exercise_tree<keyed_tree<&item::node, &item::name, strcmp>, &item::name>();
}

TEST(Ring, OfBytesMatchesAQueue)
{
    std::mt19937 random(3);
    std::deque<u8> model;
    std::vector<u8> storage(13);
    ringbuf rb;
    ringbuf_init(&rb, storage.size(), 1, storage.data());

    for (int step = 0; step < 20000; step++) {
        u8 bytes[20];
        std::generate_n(bytes, sizeof(bytes), std::ref(random));
        // Two in three operations move one byte, through the element functions. The others take 0
        // to 19 bytes, which can be more than the 13 that the ring holds.
        const u32 len = random() % 3 ? 1 : random() % sizeof(bytes);
        const int op = random() % 5;

        if (op < 2) {
            const u32 n = len != 1 ? ringbuf_write_bytes(&rb, bytes, len)
                          : op     ? ringbuf_write_elem1(&rb, bytes[0])
                                   : ringbuf_write_elem(&rb, bytes);
            // A write that does not fit is cut short: with 10 bytes held, 7 more give 3.
            ASSERT_EQ(n, std::min<u32>(len, storage.size() - model.size()));
            model.insert(model.end(), bytes, bytes + n);
        } else if (op < 4) {
            const u32 n = len != 1  ? ringbuf_read_bytes(&rb, bytes, len)
                          : op == 2 ? ringbuf_read_elem1(&rb, bytes)
                                    : ringbuf_read_elem(&rb, bytes);
            ASSERT_EQ(n, std::min<u32>(len, model.size()));
            ASSERT_TRUE(std::equal(bytes, bytes + n, model.begin()));
            model.erase(model.begin(), model.begin() + n);
        } else if (ringbuf_unwrite_elem(&rb, bytes)) {
            // Unwriting takes back the newest byte, at the opposite end from a read.
            ASSERT_EQ(bytes[0], model.back());
            model.pop_back();
        }
        ASSERT_EQ(ringbuf_get_elems(&rb), model.size());
    }
}

TEST(Ring, SafeMatchesAQueue)
{
    std::mt19937 random(4);
    std::deque<u32> model;
    std::vector<u32> storage(5);
    safe_ringbuf rb;
    safe_ringbuf_init(&rb, storage.size(), sizeof(u32), storage.data());

    for (u32 step = 0; step < 5000; step++) {
        ASSERT_EQ(safe_ringbuf_is_empty(&rb), model.empty());
        ASSERT_EQ(safe_ringbuf_is_full(&rb), model.size() == storage.size());

        u32 value;
        bool was_empty;
        if (random() % 2) {
            const bool fits = model.size() < storage.size();
            ASSERT_EQ(safe_ringbuf_write_elem(&rb, &step, &was_empty), fits);
            // Tells the state before the write, and is set even when a full ring refuses the
            // element.
            ASSERT_EQ(was_empty, model.empty());
            if (fits)
                model.push_back(step);
        } else if (safe_ringbuf_read_elem(&rb, &value)) {
            ASSERT_EQ(value, model.front());
            model.pop_front();
        }
    }
}
