// The kit's memory: blocks drawn against a quota, and reference counts for those that are shared.
// The interpreter lock guards the quota and every count.

#pragma once

#include <new>
#include <utility>

#include <zomek/common/types.h>

namespace aml {

// The most that one string, buffer or package may take.
constexpr size_t MAX_OBJECT_BYTES = 256 * KB;

// Zeroed memory, or null when the system or the quota has none.
void *allocate(size_t size);
void deallocate(void *block, size_t size);

template <typename T>
T *create()
{
    void *block = allocate(sizeof(T));
    return block ? new (block) T : nullptr;
}

template <typename T>
void destroy(T *object)
{
    object->~T();
    deallocate(object, sizeof(T));
}

// The base of whatever a ref<> points to.
struct counted {
    union {
        size_t refs = 0;
        counted *next_dead;
    };
    void (*dispose)(counted *) = nullptr;

    // Assigning an object changes what it says, not who holds it, so to itself it changes nothing.
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
    counted &operator=(const counted &) { return *this; }
};

void retain(counted *object);
void release(counted *object);

template <typename T>
class ref {
public:
    constexpr ref() = default;
    ref(T *object) : object_(object) { retain(object_); }
    ref(const ref &other) : ref(other.get()) {}
    ref(ref &&other) : object_(std::exchange(other.object_, nullptr)) {}
    ~ref() { release(object_); }

    ref &operator=(ref other)
    {
        std::swap(object_, other.object_);
        return *this;
    }

    T *get() const { return static_cast<T *>(object_); }
    T *operator->() const { return get(); }
    operator T *() const { return get(); }

private:
    counted *object_ = nullptr;
};

// A new counted object, or null.
template <typename T>
ref<T> make()
{
    T *object = create<T>();
    if (object)
        object->dispose = [](counted *dead) { destroy(static_cast<T *>(dead)); };
    return object;
}

} // namespace aml
