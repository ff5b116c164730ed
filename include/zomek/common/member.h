// From a pointer to a member to the object that holds it: what intrusive containers stand on.

#pragma once

#include <zomek/common/types.h>

#include <bit>

template <typename>
struct member_traits;

template <typename Owner, typename Field>
struct member_traits<Field Owner::*> {
    using owner = Owner;
    using field = Field;
};

template <auto Member>
using owner_of = typename member_traits<decltype(Member)>::owner;

template <auto Member>
using field_of = typename member_traits<decltype(Member)>::field;

// The ABI represents a pointer to a data member by the member's offset.
template <auto Member>
inline size_t offset_of()
{
    return std::bit_cast<size_t>(Member);
}

// container_of<&task::wobj>(wo) is the task whose `wobj` is *wo.
template <auto Member>
inline owner_of<Member> *container_of(field_of<Member> *field)
{
    return reinterpret_cast<owner_of<Member> *>(reinterpret_cast<ulong>(field) -
                                                offset_of<Member>());
}
