// An address in a user program. It is not a pointer: the memory behind it may be missing or may
// be the kernel's, so it can be reached only through copies that check and may fail.

#pragma once

#include <zomek/common/arith.h>
#include <zomek/common/errno.h>
#include <zomek/common/types.h>

#include <type_traits>

template <typename T>
class user_ptr;

// 0, or -EFAULT, after which part of the destination may have been written.
[[nodiscard]] int copy_from_user(void *dest, user_ptr<const void> src, size_t len);
[[nodiscard]] int copy_to_user(user_ptr<void> dest, const void *src, size_t len);

template <typename T>
class user_ptr {
public:
    user_ptr() = default;
    constexpr user_ptr(std::nullptr_t) : addr_(0) {}
    constexpr explicit user_ptr(ulong addr) : addr_(addr) {}

    // Converts wherever a plain pointer would: to const, and to void.
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    constexpr user_ptr(user_ptr<U> other) : addr_(other.addr())
    {
    }

    constexpr ulong addr() const { return addr_; }
    constexpr explicit operator bool() const { return addr_ != 0; }
    constexpr user_ptr operator+(size_t count) const { return user_ptr(addr_ + count * sizeof(T)); }

    template <typename U>
    constexpr user_ptr<U> as() const
    {
        return user_ptr<U>(addr_);
    }

    // Each copies `count` objects and gives 0 or -EFAULT.
    [[nodiscard]] int read(std::remove_const_t<T> *dest, size_t count = 1) const
    {
        size_t len;
        return mul_overflows(count, sizeof(T), &len) ? -EFAULT : copy_from_user(dest, *this, len);
    }

    [[nodiscard]] int write(const T *src, size_t count) const
    {
        size_t len;
        return mul_overflows(count, sizeof(T), &len) ? -EFAULT : copy_to_user(*this, src, len);
    }

    // A template only so that user_ptr<void> can exist.
    template <typename U = T>
    [[nodiscard]] int write(const std::type_identity_t<U> &value) const
    {
        return write(&value, 1);
    }

private:
    ulong addr_;
};

// A system call's handler receives one straight from a register.
static_assert(sizeof(user_ptr<int>) == sizeof(ulong) && std::is_trivial_v<user_ptr<int>>);
