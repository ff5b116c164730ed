// Copies between the kernel and a user program. Nothing is known about a user address in advance:
// the copy is simply tried, and a page fault abandons it.

#include <zomek/kernel/user_copy.h>

#include <zomek/common/string.h>
#include <zomek/kernel/arch/fault_resumable.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/task.h>

constexpr int DOES_NOT_FIT = 1;

bool user_out_of_range(user_ptr<const void> ptr, size_t len)
{
    return len > BASE_VA || ptr.addr() > BASE_VA - len;
}

bool in_fault_resumable_code()
{
    return get_curr_task()->faults_resume_mask != 0;
}

// Gives what `access` gives, or -EFAULT if a page fault cuts it short.
template <typename Access>
static int try_user_access(Access access)
{
    int rc = 0;
    return fault_resumable_call(PAGE_FAULT_MASK, [&] { rc = access(); }) ? -EFAULT : rc;
}

// The one place where a user address becomes a pointer: only for use inside try_user_access().
template <typename T>
static T *unchecked(user_ptr<T> ptr)
{
    return reinterpret_cast<T *>(ptr.addr());
}

static int try_copy(void *dest, const void *src, size_t len)
{
    return fault_resumable_call(PAGE_FAULT_MASK, [=] { memcpy(dest, src, len); }) ? -EFAULT : 0;
}

int copy_from_user(void *dest, user_ptr<const void> src, size_t len)
{
    return user_out_of_range(src, len) ? -EFAULT : try_copy(dest, unchecked(src), len);
}

int copy_to_user(user_ptr<void> dest, const void *src, size_t len)
{
    return user_out_of_range(dest, len) ? -EFAULT : try_copy(unchecked(dest), src, len);
}

int clear_user(user_ptr<void> dest, size_t len)
{
    if (user_out_of_range(dest, len))
        return -EFAULT;

    return fault_resumable_call(PAGE_FAULT_MASK, [=] { bzero(unchecked(dest), len); }) ? -EFAULT
                                                                                       : 0;
}

// Address 0 is a user address like any other: reading it may fault, and the fault is handled. So
// the check for null pointers, which would stop the kernel there, is not wanted.
[[gnu::no_sanitize("null")]] static char read_user_char(user_ptr<const char> src)
{
    return *unchecked(src);
}

// Appends the string at *pos, stopping at `end`.
static int append_user_str(char **pos, const char *end, user_ptr<const char> src)
{
    ASSERT(in_fault_resumable_code());

    for (char *dest = *pos; dest < end; src = src + 1) {
        if (user_out_of_range(src, 1))
            return -EFAULT;

        if (!(*dest++ = read_user_char(src))) {
            *pos = dest;
            return 0;
        }
    }
    return DOES_NOT_FIT;
}

static int read_user_slot(user_str_array array, size_t index, user_ptr<const char> *out)
{
    ASSERT(in_fault_resumable_code());

    if (user_out_of_range(array + index, sizeof(*out)))
        return -EFAULT;

    // A program's array need not be aligned.
    memcpy(out, unchecked((array + index).as<const void>()), sizeof(*out));
    return 0;
}

static int append_user_str_array(char **pos, const char *end, user_str_array src)
{
    user_ptr<const char> str;
    size_t slots = 0;
    do {
        if (int rc = read_user_slot(src, slots++, &str))
            return rc;
    } while (str);

    if (slots > size_t(end - *pos) / sizeof(char *))
        return DOES_NOT_FIT;

    auto **table = reinterpret_cast<char **>(*pos);
    const size_t count = slots - 1;
    table[count] = nullptr;
    *pos += slots * sizeof(char *);

    for (size_t i = 0; i < count; i++) {
        table[i] = *pos;
        if (int rc = read_user_slot(src, i, &str))
            return rc;
        if (int rc = append_user_str(pos, end, str))
            return rc;
    }
    return 0;
}

template <typename Source>
static int copy_flat(int (*append)(char **, const char *, Source), char *dest, Source src,
                     size_t max, size_t *written)
{
    char *pos = dest;
    const int rc = try_user_access([&] { return append(&pos, dest + max, src); });

    if (written)
        *written = rc ? 0 : pos - dest;
    return rc;
}

int copy_str_from_user(char *dest, user_ptr<const char> src, size_t max, size_t *written)
{
    return copy_flat(append_user_str, dest, src, max, written);
}

int copy_str_array_from_user(void *dest, user_str_array src, size_t max, size_t *written)
{
    return copy_flat(append_user_str_array, static_cast<char *>(dest), src, max, written);
}

int duplicate_user_path(char *buf, user_ptr<const char> path, size_t size, size_t *used)
{
    if (!path)
        return -EINVAL;
    if (*used >= size)
        return -ENAMETOOLONG;

    size_t written;
    const int rc = copy_str_from_user(buf + *used, path, size - *used, &written);
    *used += written;
    return rc == DOES_NOT_FIT ? -ENAMETOOLONG : rc;
}

int duplicate_user_argv(char *buf, user_str_array argv, size_t size, size_t *used)
{
    if (*used >= size)
        return -E2BIG;

    size_t written;
    const int rc = copy_str_array_from_user(buf + *used, argv, size - *used, &written);
    *used += written;
    return rc == DOES_NOT_FIT ? -E2BIG : rc;
}
