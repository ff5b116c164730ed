// Integer constants, arithmetic, logic and comparison.

#include <zomek/common/arith.h>

#include "convert.h"
#include "opcode.h"

namespace aml {

static constexpr u64 ONES = ~0ull; // also AML's true

// The revision of this interpreter, which firmware has no way to interpret.
static constexpr u64 INTERPRETER_REVISION = 1;

// An operator that cannot fail is an expression of its operands, a and b.
#define FORMULA(expression)                                                      \
    [](operation &op) -> acpi_status {                                           \
        [[maybe_unused]] const u64 a = op.args[0].number, b = op.args[1].number; \
        op.result.set_integer(expression);                                       \
        return AE_OK;                                                            \
    }

static u64 from_bcd(u64 bcd)
{
    u64 number = 0;
    for (int shift = 60; shift >= 0; shift -= 4)
        number = number * 10 + (bcd >> shift & 0xf);
    return number;
}

static u64 to_bcd(u64 number)
{
    u64 bcd = 0;
    for (int shift = 0; shift < 64; shift += 4, number /= 10)
        bcd |= number % 10 << shift;
    return bcd;
}

static acpi_status op_mod(operation &op)
{
    if (!op.args[1].number)
        return AE_AML_DIVIDE_BY_ZERO;
    op.result.set_integer(op.args[0].number % op.args[1].number);
    return AE_OK;
}

static acpi_status op_divide(operation &op)
{
    TRY(op_mod(op));
    TRY(store(op.result, op.args[2]));
    op.result.set_integer(op.args[0].number / op.args[1].number);
    return AE_OK;
}

template <int Step>
static acpi_status op_count(operation &op)
{
    op.result = op.args[0];
    TRY(to_integer(op.result));
    op.result.set_integer(op.result.number + Step);
    return AE_OK;
}

// Sets `order` to -1, 0 or 1. The left operand decides as what type the two are compared.
static acpi_status compare(value left, value right, int &order)
{
    TRY(resolve(left));
    TRY(convert_to(left.type, right));

    u64 a = left.number, b = right.number;
    if (left.is_bytes()) {
        const bytes &x = *left.as<bytes>(), &y = *right.as<bytes>();
        const u32 shorter = min(x.size, y.size);

        u32 i = 0;
        while (i < shorter && x.data[i] == y.data[i])
            i++;
        a = i < shorter ? x.data[i] : x.size;
        b = i < shorter ? y.data[i] : y.size;
    }
    order = (a > b) - (a < b);
    return AE_OK;
}

template <int Order>
static acpi_status op_compare(operation &op)
{
    int order;
    TRY(compare(op.args[0], op.args[1], order));
    op.result.set_boolean(order == Order);
    return AE_OK;
}

// An element that cannot be compared with the operand does not match it.
static bool matches(const value &element, u64 test, const value &operand)
{
    enum {
        MTR,
        MEQ,
        MLE,
        MLT,
        MGE,
        MGT
    };

    int order;
    if (test == MTR)
        return true;
    if (compare(operand, element, order))
        return false;

    if (order == 0)
        return test == MEQ || test == MLE || test == MGE;
    return order > 0 ? test == MLE || test == MLT : test == MGE || test == MGT;
}

static acpi_status op_match(operation &op)
{
    auto &[haystack, test1, operand1, test2, operand2, first, unused] = op.args;

    TRY(resolve(haystack));
    if (haystack.type != kind::package)
        return AE_AML_OPERAND_TYPE;

    const package &p = *haystack.as<package>();
    if (first.number >= p.count)
        return AE_AML_OUT_OF_BOUNDS;

    op.result.set_integer(ONES);
    for (u32 i = u32(first.number); i < p.count; i++) {
        TRY(check_time());
        if (p.elements[i].type != kind::none && matches(p.elements[i], test1.number, operand1) &&
            matches(p.elements[i], test2.number, operand2)) {
            op.result.set_integer(i);
            break;
        }
    }
    return AE_OK;
}

static acpi_status op_constant(operation &op)
{
    op.result.set_integer(op.args[0].number);
    return AE_OK;
}

// clang-format off
static constexpr opcode rows[] = {
    {0x00,   "",       FORMULA(0)},
    {0x01,   "",       FORMULA(1)},
    {0xff,   "",       FORMULA(ONES)},
    {0x0a,   "b",      op_constant},
    {0x0b,   "w",      op_constant},
    {0x0c,   "d",      op_constant},
    {0x0e,   "q",      op_constant},
    {0x5b30, "",       FORMULA(INTERPRETER_REVISION)},
    {0x5b33, "",       FORMULA(AcpiOsGetTimer())},

    {0x72,   "iir",    FORMULA(a + b)},
    {0x74,   "iir",    FORMULA(a - b)},
    {0x77,   "iir",    FORMULA(a * b)},
    {0x78,   "iisr",   op_divide},
    {0x85,   "iir",    op_mod},
    {0x75,   "r",      op_count<+1>},
    {0x76,   "r",      op_count<-1>},
    {0x79,   "iir",    FORMULA(b < 64 ? a << b : 0)},
    {0x7a,   "iir",    FORMULA(b < 64 ? a >> b : 0)},
    {0x7b,   "iir",    FORMULA(a & b)},
    {0x7c,   "iir",    FORMULA(~(a & b))},
    {0x7d,   "iir",    FORMULA(a | b)},
    {0x7e,   "iir",    FORMULA(~(a | b))},
    {0x7f,   "iir",    FORMULA(a ^ b)},
    {0x80,   "ir",     FORMULA(~a)},
    {0x81,   "ir",     FORMULA(std::bit_width(a))},               // FindSetLeftBit
    {0x82,   "ir",     FORMULA(a ? std::countr_zero(a) + 1 : 0)}, // FindSetRightBit
    {0x5b28, "ir",     FORMULA(from_bcd(a))},
    {0x5b29, "ir",     FORMULA(to_bcd(a))},

    {0x90,   "ii",     FORMULA(a && b ? ONES : 0)},
    {0x91,   "ii",     FORMULA(a || b ? ONES : 0)},
    {0x92,   "i",      FORMULA(a ? 0 : ONES)},
    {0x93,   "tt",     op_compare<0>},
    {0x94,   "tt",     op_compare<+1>},
    {0x95,   "tt",     op_compare<-1>},
    {0x89,   "tbtbti", op_match},
};
// clang-format on
constinit const std::span<const opcode> math_opcodes = rows;

} // namespace aml
