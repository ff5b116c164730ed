// Access to words that interrupt handlers share with the code they interrupt.
//
// There is one processor, so each operation has only to be a single instruction that the compiler
// moves no memory access across. None needs a fence.

#pragma once

#include <type_traits>

inline void compiler_barrier()
{
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

template <typename T>
inline T atomic_load(const T *word)
{
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

template <typename T>
inline void atomic_store(T *word, std::type_identity_t<T> value)
{
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
    compiler_barrier();
}

// These three return what the word held before.
template <typename T>
inline T atomic_exchange(T *word, std::type_identity_t<T> value)
{
    return __atomic_exchange_n(word, value, __ATOMIC_ACQ_REL);
}

template <typename T>
inline T atomic_fetch_add(T *word, std::type_identity_t<T> amount)
{
    return __atomic_fetch_add(word, amount, __ATOMIC_ACQ_REL);
}

template <typename T>
inline T atomic_fetch_sub(T *word, std::type_identity_t<T> amount)
{
    return __atomic_fetch_sub(word, amount, __ATOMIC_ACQ_REL);
}

// Stores `desired` if the word holds *expected; otherwise updates *expected and returns false.
template <typename T>
inline bool atomic_compare_exchange(T *word, T *expected, std::type_identity_t<T> desired)
{
    return __atomic_compare_exchange(word, expected, &desired, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}
