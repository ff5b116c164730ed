// The parameter types that are a register, or a few words behind one.

#include <zomek/common/assert.h>
#include <zomek/kernel/fs/fcntl.h>
#include <zomek/kernel/signal.h>

#include "ptypes.h"

// Turns saved arguments into text. Types made by register_type() need only the register's value,
// and sometimes a helper's, when the event is shown. The two types at the end read the task's
// memory while the event is being made and leave the result in its slot, from which their dump
// functions work later. Text goes through text_builder, whose verdict on whether it all fitted is
// handed back to the caller.
static constexpr long MAX_ERRNO = 500;

static bool show_int(text_builder &text, ulong value, long)
{
    // The cast keeps the low 32 bits, so 0xffffffff shows as -1.
    return text.add("%d", int(value));
}

static bool show_pointer(text_builder &text, ulong value, long)
{
    return value ? text.add("%p", reinterpret_cast<void *>(value)) : text.add("NULL");
}

static bool show_octal(text_builder &text, ulong value, long)
{
    // At least three digits follow the leading 0: decimal 420 shows as 0644, and 0 as 0000.
    return text.add("0%03lo", value);
}

static bool show_errno_or_int(text_builder &text, ulong value, long)
{
    // Negating the unsigned value wraps to the plain error number: for -2 the name of 2 is looked
    // up.
    return long(value) < 0 ? text.add("-%s", get_errno_name(-value)) : text.add("%d", int(value));
}

static bool show_errno_or_pointer(text_builder &text, ulong value, long)
{
    // The sign alone would not do, as a pointer with its top bit set is negative too; only -500 to
    // -1 count as errors.
    if (IN_RANGE_INC(long(value), -MAX_ERRNO, -1))
        return text.add("-%s", get_errno_name(-value));
    return text.add("%p", reinterpret_cast<void *>(value));
}

static bool show_open_flags(text_builder &text, ulong value, long)
{
    static constexpr struct {
        ulong bits;
        const char *name;
    } flags[] = {
        {O_APPEND, "O_APPEND"},     {O_ASYNC, "O_ASYNC"},     {O_CLOEXEC, "O_CLOEXEC"},
        {O_CREAT, "O_CREAT"},       {O_DIRECT, "O_DIRECT"},   {O_DIRECTORY, "O_DIRECTORY"},
        {O_DSYNC, "O_DSYNC"},       {O_EXCL, "O_EXCL"},       {O_LARGEFILE, "O_LARGEFILE"},
        {O_NOATIME, "O_NOATIME"},   {O_NOCTTY, "O_NOCTTY"},   {O_NOFOLLOW, "O_NOFOLLOW"},
        {O_NONBLOCK, "O_NONBLOCK"}, {O_NONBLOCK, "O_NDELAY"}, {O_PATH, "O_PATH"},
        {O_SYNC, "O_SYNC"},         {O_TMPFILE, "O_TMPFILE"}, {O_TRUNC, "O_TRUNC"},
    };

    // Empty until a name has been written, so at the end it also tells whether one was. The
    // results of add() in the loop can be ignored, because the closing call reports an earlier
    // overflow as well.
    const char *separator = "";
    for (const auto &flag : flags) {
        // A flag may span several bits, and all must be set. O_NONBLOCK is listed under two names,
        // so it shows as O_NONBLOCK|O_NDELAY.
        if ((value & flag.bits) == flag.bits) {
            text.add("%s%s", separator, flag.name);
            separator = "|";
        }
    }

    // The access mode has no name, so alone it shows as its number.
    return *separator ? text.add("%s", "") : text.add("%lu", value);
}

static bool show_offset(text_builder &text, ulong high, long low)
{
    // The parameter itself is the high half, and its helper must be the one that holds the low
    // half.
    return text.add("%llu", make_u64(high, low));
}

static bool show_whence(text_builder &text, ulong value, long)
{
    static constexpr const char *names[] = {"SEEK_SET", "SEEK_CUR", "SEEK_END"};
    // The comparison is unsigned, so a negative value is out of range too: -1 shows as "unknown:
    // -1".
    return value < ARRAY_SIZE(names) ? text.add("%s", names[value])
                                     : text.add("unknown: %d", int(value));
}

static bool show_signal(text_builder &text, ulong value, long)
{
    return text.add("%d [%s]", int(value), get_signal_name(value));
}

// Show is a template argument so that the lambda captures nothing and can become a plain function
// pointer. No save function is set, so save_params() passes these types by.
template <bool (*Show)(text_builder &, ulong value, long helper)>
static constexpr sys_param_type register_type(const char *name, sys_param_ui_type ui_type)
{
    const auto dump = [](ulong value, long helper, char *dest, size_t dest_bs) {
        text_builder text(dest, dest_bs);
        return Show(text, value, helper);
    };
    return {.name = name, .ui_type = ui_type, .dump_from_val = dump};
}

// clang-format off
constinit const sys_param_type
    ptype_int          = register_type<show_int>("int", ui_type_integer),
    ptype_voidp        = register_type<show_pointer>("void *", ui_type_other),
    ptype_oct          = register_type<show_octal>("oct", ui_type_integer),
    ptype_errno_or_val = register_type<show_errno_or_int>("errno_or_val", ui_type_integer),
    ptype_errno_or_ptr = register_type<show_errno_or_pointer>("errno_or_ptr", ui_type_other),
    ptype_open_flags   = register_type<show_open_flags>("int", ui_type_other),
    ptype_doff64       = register_type<show_offset>("ulong", ui_type_integer),
    ptype_whence       = register_type<show_whence>("char *", ui_type_other),
    ptype_signum       = register_type<show_signal>("signum", ui_type_other);
// clang-format on

namespace {

// How the slot's bytes are laid out between save_int_pair() and dump_int_pair(); pair has a
// meaning only if valid is true.
struct saved_int_pair_data {
    bool valid;
    int pair[2];
};

} // namespace

static bool save_int_pair(ulong address, long, char *dest, size_t dest_bs)
{
    ASSERT(dest_bs >= sizeof(struct saved_int_pair_data));
    auto *saved = reinterpret_cast<saved_int_pair_data *>(dest);
    // read() gives true on failure. The failure is kept in the slot, to be shown later as the
    // fault text.
    saved->valid = !user_ptr<const int>(address).read(saved->pair, 2);
    return true;
}

static bool dump_int_pair(ulong, const char *data, long, long, char *dest, size_t dest_bs)
{
    const auto *saved = reinterpret_cast<const saved_int_pair_data *>(data);
    text_builder text(dest, dest_bs);
    return saved->valid ? text.add("{%d, %d}", saved->pair[0], saved->pair[1])
                        : text.add(FAULT_TEXT);
}

static bool save_u64(ulong address, long, char *dest, size_t dest_bs)
{
    // Eight bytes are just enough for the fault text and its terminator; the longest number takes
    // 21, which the type's 32-byte slot holds.
    ASSERT(dest_bs >= 8);
    text_builder text(dest, dest_bs);

    u64 value;
    return user_ptr<const u64>(address).read(&value) ? text.add(FAULT_TEXT)
                                                     : text.add("%llu", value);
}

static bool dump_text(ulong, const char *data, long, long, char *dest, size_t dest_bs)
{
    return text_builder(dest, dest_bs).add("%s", data);
}

// Both types ask for 32 bytes. In the first format the first such parameter gets the 32-byte slot,
// and a second one a 64-byte slot.
const sys_param_type ptype_int32_pair = {"int[2]", 32, ui_type_other, save_int_pair, dump_int_pair};
const sys_param_type ptype_u64_ptr = {"u64", 32, ui_type_integer, save_u64, dump_text};
