// Scope releases what scope took.
//
// Destructors do not run on a road that never returns (exit, execve, the task switch, an aborted
// fault-resumable call): hold nothing of this kind across one.

#pragma once

#include <zomek/common/types.h>

// Runs a function when the scope ends, unless cancelled.
template <typename Fn>
class [[nodiscard]] scope_exit : noncopyable {
public:
    explicit scope_exit(Fn fn) : fn_(fn) {}

    ~scope_exit()
    {
        if (armed_)
            fn_();
    }

    void cancel() { armed_ = false; }

private:
    Fn fn_;
    bool armed_ = true;
};

// Holds a lock for a scope: `using kmutex_guard = lock_guard<kmutex, kmutex_lock, kmutex_unlock>`.
template <typename Lock, void (*Acquire)(Lock *), void (*Release)(Lock *)>
class [[nodiscard]] lock_guard : noncopyable {
public:
    explicit lock_guard(Lock *lock) : lock_(lock) { Acquire(lock_); }
    ~lock_guard() { Release(lock_); }

private:
    Lock *lock_;
};
