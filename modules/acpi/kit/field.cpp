/*
 * Reads and writes runs of bits, in the bytes of a string or buffer or in hardware. Bytes in
 * memory are handled by copy_bits alone, while access_field cuts a hardware field into units and
 * moves each with access_unit. For an indexed field access_unit sets the selector and calls
 * access_field again for the data field, so the two recurse.
 */
#include "field.h"

#include <zomek/common/arith.h>
#include <zomek/common/scope_exit.h>

#include "convert.h"
#include "evaluation.h"
#include "hardware.h"
#include "reference.h"

namespace aml {

// The kernel's side of an access. As a source it reads as zeros beyond its size.
struct bit_buffer {
    u8 *data;
    u32 size;
};

static bit_buffer bits_of(u64 &number)
{
    return {reinterpret_cast<u8 *>(&number), sizeof(number)};
}

static bit_buffer bits_of(const value &v)
{
    return {v.as<bytes>()->data, v.as<bytes>()->size};
}

static void copy_bits(bit_buffer to, u32 to_bit, bit_buffer from, u32 from_bit, u32 count)
{
    while (count) {
        // A run ends at the nearer byte boundary of the two sides. Eight bits from bit 0 to bit 6
        // go as a run of 2 and a run of 6.
        const u32 run = min(count, 8 - max(to_bit % 8, from_bit % 8));
        const u32 mask = ((1u << run) - 1) << (to_bit % 8);
        const u32 bits = from_bit / 8 < from.size ? from.data[from_bit / 8] >> (from_bit % 8) : 0;

        u8 &byte = to.data[to_bit / 8];
        // Bits outside the mask belong to neighbours and are kept.
        byte = u8((byte & ~mask) | (bits << (to_bit % 8) & mask));
        to_bit += run;
        from_bit += run;
        count -= run;
    }
}

static acpi_status access_field(const field &f, direction dir, bit_buffer data);

static acpi_status access_unit(const field &f, u32 offset, direction dir, u64 &unit)
{
    const bool indexed = f.storage.type == kind::field_unit;

    // The selector decides what the following access reaches, so it is written first, for each
    // unit anew.
    if (f.selector) {
        u64 selection = indexed ? offset : f.bank;
        TRY(access_field(*f.selector, direction::write, bits_of(selection)));
    }
    if (indexed)
        return access_field(*f.storage.as<field>(), dir, bits_of(unit));
    return access_region(*f.storage.as<region>(), offset, f.unit_bytes, dir, unit);
}

static acpi_status access_field(const field &f, direction dir, bit_buffer data)
{
    if (f.locks)
        TRY(acquire_global_lock());
    // Set up only after the lock was obtained, so a failed acquire releases nothing and every
    // later return does.
    scope_exit unlock{[&] {
        if (f.locks)
            release_global_lock();
    }};

    const u32 unit_bits = 8 * f.unit_bytes;

    for (u32 done = 0; done < f.bit_length;) {
        const u32 position = f.bit_offset + done;
        // The byte offset of the unit holding this bit. Eight bits at bit 12 in one-byte units
        // take 4 bits at offset 1, shift 4, then 4 bits at offset 2, shift 0.
        const u32 offset = position / unit_bits * f.unit_bytes;
        const u32 shift = position % unit_bits;
        const u32 count = min(unit_bits - shift, f.bit_length - done);
        u64 unit = 0;

        if (done >= 64) // only a long field can take long
            TRY(check_time());

        if (dir == direction::read) {
            TRY(access_unit(f, offset, direction::read, unit));
            copy_bits(data, done, bits_of(unit), shift, count);
        } else {
            // A write that covers the whole unit needs no read. For write_as_zeros the unit simply
            // stays zero.
            if (count < unit_bits && f.rule == update_rule::preserve)
                TRY(access_unit(f, offset, direction::read, unit));
            else if (f.rule == update_rule::write_as_ones)
                unit = ~0ull >> (64 - unit_bits);
            copy_bits(bits_of(unit), shift, data, done, count);
            TRY(access_unit(f, offset, direction::write, unit));
        }
        done += count;
    }
    return AE_OK;
}

acpi_status read_field(const field &f, value &out)
{
    // Filled apart from `out`, which therefore keeps its value on failure.
    value result{.type = kind::integer};
    // With four-byte integers, 32 bits still make an integer and 33 make a buffer of five bytes.
    if (f.always_buffer || f.bit_length > 8 * integer_bytes)
        TRY(make_bytes(kind::buffer, div_round_up(f.bit_length, 8), result));

    const bit_buffer data = result.is_bytes() ? bits_of(result) : bits_of(result.number);
    if (f.storage.is_bytes())
        copy_bits(data, 0, bits_of(f.storage), f.bit_offset, f.bit_length);
    else
        TRY(access_field(f, direction::read, data));

    out = result;
    return AE_OK;
}

acpi_status write_field(const field &f, value source)
{
    TRY(resolve(source));
    if (!source.is_bytes())
        TRY(to_integer(source));
    else if (source.object == f.storage.object)
        TRY(duplicate(source));

    const bit_buffer data = source.is_bytes() ? bits_of(source) : bits_of(source.number);
    if (!f.storage.is_bytes())
        return access_field(f, direction::write, data);

    copy_bits(bits_of(f.storage), f.bit_offset, data, 0, f.bit_length);
    return AE_OK;
}

} // namespace aml
