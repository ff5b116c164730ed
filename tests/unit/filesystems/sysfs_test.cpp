// The object filesystem's kinds of property, and the registration of objects.

#include "mounted.h"

#include <zomek/kernel/fs/mount.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/modules/sysfs.h>

#include <deque>

// Registers an object with this one property, and gives the property's path.
static std::string show(const sysobj_prop_type &type, void *data,
                        const sysobj_hooks *hooks = nullptr)
{
    // A deque does not move its elements when it grows at the end, so the address given to one
    // object holds while later calls add more. Nothing is ever removed, so the size also makes a
    // unique name: object1, object2 and so on.
    static std::deque<sysobj_prop> props;
    const sysobj_prop *prop = &props.emplace_back(sysobj_prop{"value", &type});
    const std::string name = "object" + std::to_string(props.size());

    sysobj *obj = sysfs_create_custom_obj("toy", hooks, prop, data, nullptr);
    EXPECT_EQ(sysfs_register_obj(nullptr, &sysfs_root_obj, name.c_str(), obj), 0);
    return "/syst/" + name + "/value";
}

TEST(SysfsProperties, AStoreTakesEveryByteAndIgnoresWhatDoesNotParse)
{
    static ulong unsigned_value = 7;
    static long signed_value = 7;
    static bool flag;
    static char text[4];
    static config_str_data string = {text, sizeof(text)};

    const std::string u = show(sysobj_ptype_rw_ulong, &unsigned_value);
    const std::string s = show(sysobj_ptype_rw_long, &signed_value);
    const std::string b = show(sysobj_ptype_rw_bool, &flag);
    const std::string t = show(sysobj_ptype_rw_config_str, &string);

    // The rows of one property build on each other: a value that is refused must leave the one
    // before it. 4294967296 is one more than 32 bits hold, so 7 stays. Of thirty zeros and "12"
    // only the first 31 characters count, which gives 1. The string has room for 4 bytes, one of
    // them the terminator, so "abcdef" becomes "abc".
    const struct {
        std::string path, written, shown;
    } steps[] = {
        {u, "x", "7\n"},
        {u, "4294967296", "7\n"},
        {u, "4294967295\n", "4294967295\n"},
        {u, std::string(30, '0') + "12", "1\n"},
        {s, "-12", "-12\n"},
        {b, "10", "0\n"},
        {b, "1\r", "1\n"},
        {b, "2", "1\n"},
        {b, "", "1\n"},
        {b, "0", "0\n"},
        {t, "abcdef", "abc\n"},
        {t, "a\nb", "a\n"},
    };
    for (const auto &step : steps) {
        // The full length comes back even for text that is ignored, so a writer never tries again
        // with the rest. The temporary closes the file before the next line opens it for reading.
        EXPECT_EQ(open_file(step.path, O_WRONLY).write(step.written), int(step.written.size()));
        EXPECT_EQ(open_file(step.path).read(), step.shown) << step.written;
    }
}

// A property backed by a buffer of 8 bytes, 3 of them in use. The hooks are plain function
// pointers and cannot reach the fixture, so what they share with the tests is static, and the
// constructor resets it for each test. Setting `hook_result` to an error makes loading and storing
// fail.
struct SysfsBuffered : testing::Test {
    static inline s64 hook_result;
    static inline int stores;
    static constexpr sysobj_hooks hooks = {
        .pre_load = [](sysobj *, const sysobj_prop *, void *) { return hook_result; },
        .pre_store = [](sysobj *, const sysobj_prop *, void *) { return hook_result; },
        .post_store = [](sysobj *, const sysobj_prop *, void *) -> s64 { return stores++; },
    };

    char bytes[8] = "abc";
    sysobj_databuf buffer = {bytes, sizeof(bytes), 3};
    // Members are initialized in order: the buffer must exist before it is registered, and
    // `in_use` comes last so that it includes the registered object.
    const std::string path = show(sysobj_ptype_databuf, &buffer, &hooks);
    const size_t in_use = heap_bytes_in_use;

    SysfsBuffered() { hook_result = stores = 0; }
    // Runs after the test has closed its files, so a handle's private copy that was not freed
    // shows up here.
    ~SysfsBuffered() { EXPECT_EQ(heap_bytes_in_use, in_use); }

    // Takes the length from `used`, so growth and zero bytes inside the value are seen too.
    std::string value() const { return {bytes, buffer.used}; }
};

TEST_F(SysfsBuffered, ChangesAreStoredOnceAtSyncOrClose)
{
    {
        open_file file(path, O_RDWR);
        file.write("A");
        file.write("B");
        // Writes go to the handle's own copy, and the property keeps its value until a sync or
        // close.
        EXPECT_EQ(value(), "abc");

        EXPECT_EQ(vfs_fsync(file.h), 0);
        // Nothing has changed since the first sync, so this must not store again. The count at the
        // end of the test would show it.
        EXPECT_EQ(vfs_fsync(file.h), 0);
        EXPECT_EQ(value(), "ABc");

        file.write("C");
        vfs_sync();
        EXPECT_EQ(value(), "ABC");

        // Past the 8 bytes of room nothing is written, and the result is 0 instead of an error.
        EXPECT_EQ(vfs_pwrite(file.h, "far", 3, 1000), 0);
        // SEEK_END counts from the 8 bytes of room, not from the 3 in use: 8 - 2 = 6. A read there
        // finds nothing, and only two of the three bytes of "end" fit.
        EXPECT_EQ(vfs_seek(file.h, -2, SEEK_END), 6);
        EXPECT_EQ(file.read(), "");
        EXPECT_EQ(file.write("end"), 2);
    }
    // The gap between the old end at 3 and the write at 6 is filled with zeros.
    EXPECT_EQ(value(), std::string("ABC\0\0\0en", 8));
    // One store each for the fsync, the vfs_sync() and the close.
    EXPECT_EQ(stores, 3);
}

TEST_F(SysfsBuffered, ADuplicateLeavesTheChangesToTheOriginal)
{
    open_file original(path, O_RDWR);
    original.write("AB");
    // Rewound first, so that a duplicate which takes over the position still reads from the start.
    ASSERT_EQ(vfs_seek(original.h, 0, SEEK_SET), 0);

    // The duplicate shows the stored value, not the pending "AB", and closing it stores nothing.
    EXPECT_EQ(open_file(original.h).read(), "abc");
    EXPECT_EQ(stores, 0);
    vfs_sync();
    EXPECT_EQ(value(), "ABc");
}

TEST_F(SysfsBuffered, AChangeThatCannotBeStoredIsKeptUntilClose)
{
    {
        open_file file(path, O_RDWR);
        file.write("A");
        hook_result = -EIO;
        // The value is loaded on opening, so a failing pre_load hook fails the open itself.
        EXPECT_EQ(open_file(path).error, -EIO);
        vfs_sync();

        // The sync that failed has kept the change, so the next one can still store it.
        hook_result = 0;
        vfs_sync();
        EXPECT_EQ(value(), "Abc");

        file.write("B");
        // The hook must already fail when the scope ends, since closing is the last attempt to
        // store "B". After that the change is dropped, and a later sync finds nothing to do.
        hook_result = -EIO;
    }
    hook_result = 0;
    vfs_sync();
    EXPECT_EQ(value(), "Abc");
}

TEST(SysfsProperties, AStreamIsReadAndMappedWithinItsSize)
{
    alignas(PAGE_SIZE) static char bytes[2 * PAGE_SIZE + 3];
    static sysobj_imm_data stream = {bytes, sizeof(bytes)};
    // Puts "t" in the last byte of the second page and "ail" in the three bytes after it, so the
    // reads meet both the page boundary and the end.
    memcpy(bytes + 2 * PAGE_SIZE - 1, "tail", 4);

    open_file file(show(sysobj_ptype_imm_data, &stream));
    ASSERT_EQ(vfs_seek(file.h, -4, SEEK_END), s64{sizeof(bytes)} - 4);
    EXPECT_EQ(file.read(1), "t");
    EXPECT_EQ(file.read(), "ail");
    EXPECT_EQ(file.read(), "");

    const auto map = [&](size_t off, size_t pages) {
        user_mapping um = {.h = file.h, .len = pages * PAGE_SIZE, .off = off, .vaddr = 0x1000};
        return vfs_mmap(&um, nullptr, 0);
    };
    mapped_pages.clear();
    // The second page asked for holds only 3 bytes of the stream, and a page that is not wholly
    // inside it is refused.
    EXPECT_EQ(map(PAGE_SIZE, 2), -EACCES);
    // In 32 bits 0xFFFFF000 + 0x2000 wraps to 0x1000, which would look like an end within the
    // stream.
    EXPECT_EQ(map(0xFFFFF000, 2), -EACCES);
    EXPECT_EQ(map(PAGE_SIZE, 1), 0);
    EXPECT_EQ(mapped_pages, (std::map<ulong, ulong>{{0x1000, va_to_pa(bytes) + PAGE_SIZE}}));
}

TEST(SysfsTree, AnObjectThatCannotBeRegisteredLeavesNothingBehind)
{
    static constexpr sysobj_prop first = {"first", &sysobj_ptype_ro_string_literal};
    static constexpr sysobj_prop second = {"second", &sysobj_ptype_ro_ulong_hex_literal};

    const auto try_to_register = [](sysobj *parent, const char *name) {
        sysobj *obj = sysfs_create_custom_obj("toy", nullptr, &first, nullptr, &second,
                                              sysfs_literal(255), nullptr);
        const int rc = obj ? sysfs_register_obj(nullptr, parent, name, obj) : -ENOMEM;
        // An object that was not registered still belongs to the caller, who has to free it.
        if (obj && rc)
            sysfs_destroy_unregistered_obj(obj);
        return rc;
    };

    const size_t in_use = heap_bytes_in_use;
    sysobj unregistered{};
    EXPECT_EQ(try_to_register(nullptr, nullptr), -EEXIST);
    EXPECT_EQ(try_to_register(&unregistered, "name"), -EINVAL);
    // The trailing slash must not hide that "hw" exists already.
    EXPECT_EQ(try_to_register(&sysfs_root_obj, "hw/"), -EEXIST);
    EXPECT_EQ(try_to_register(&sysfs_root_obj, ""), -ENOENT);
    // One more than the longest name that is accepted, 102 characters.
    EXPECT_EQ(try_to_register(&sysfs_root_obj, std::string(103, 'n').c_str()), -ENAMETOOLONG);
    EXPECT_EQ(sysfs_create_custom_obj("toy", nullptr, &first, nullptr), nullptr);
    EXPECT_EQ(heap_bytes_in_use, in_use);

    // The last attempt succeeds and leaves "late" registered for the reads below, which is why the
    // heap is compared before this.
    fail_each_allocation([&] { return try_to_register(&sysfs_root_obj, "late"); },
                         [] { EXPECT_EQ(open_file("/syst/late").error, -ENOENT); });
    EXPECT_EQ(open_file("/syst/late/first").read(), "");
    EXPECT_EQ(open_file("/syst/late/second").read(), "0xff\n");
}

TEST(SysfsTree, ALinkTakesTheShortestRelativePath)
{
    // Two names of 102 characters and one of 49 or 50: a path of 255 or 256.
    const auto add = [](sysobj *parent, size_t name_len) {
        sysobj *obj = sysfs_create_empty_obj();
        EXPECT_EQ(sysfs_register_obj(nullptr, parent, std::string(name_len, 'n').c_str(), obj), 0);
        return obj;
    };
    // Two levels of 102 with their slashes take 206 characters, so a last name of 49 gives 255,
    // the longest target that fits.
    sysobj *deep = add(add(&sysfs_other_obj, 102), 102);
    const std::string long_name(102, 'n');

    // Links are made in /syst/hw/other, and the part that both paths share is left out: "power" is
    // a sibling, so one step up is enough.
    const std::pair<sysobj *, std::string> cases[] = {
        {&sysfs_other_obj, "."},
        {&sysfs_power_obj, "../power"},
        {&sysfs_root_obj, "../.."},
        {add(deep, 49), long_name + "/" + long_name + "/" + long_name.substr(0, 49)},
    };

    std::string name = "link";
    for (const auto &[target, expected] : cases) {
        // The earlier links stay, so each case needs a new name.
        name += "+";
        fail_each_allocation(
            [&] { return sysfs_symlink_obj(nullptr, &sysfs_other_obj, name.c_str(), target); },
            [] {});

        char text[MAX_PATH] = {};
        EXPECT_GT(vfs_readlink(("/syst/hw/other/" + name).c_str(), text), 0);
        EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(sysfs_symlink_obj(nullptr, &sysfs_other_obj, "far", add(deep, 50)), -ENAMETOOLONG);
}
