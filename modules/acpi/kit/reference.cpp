/*
 * Moves values into and out of whatever a reference leads to. On the reading side, follow walks a
 * chain to its last object, dereference takes a single step, and resolve joins the two to get at
 * the data. On the writing side, store converts for named targets and passes the other kinds to
 * copy_object, which picks the way of writing by the target's kind. Field accesses can run AML in
 * the middle of this, so contents are copied or held before such a call.
 */
#include "reference.h"

#include <zomek/common/arith.h>
#include <zomek/common/string.h>

#include "convert.h"
#include "field.h"

namespace aml {

// A variable can refer to itself.
static constexpr u32 MAX_REFERENCE_CHAIN = 16;

// Variables and elements share one layout: the object is a package and the number an index into
// it. The index is not checked here, so whoever makes the reference must keep it in range.
static value &slot_of(const value &reference)
{
    return reference.as<package>()->elements[reference.number];
}

static u8 &byte_of(const value &reference)
{
    return reference.as<bytes>()->data[reference.number];
}

acpi_status read_node(node *n, value &out)
{
    // A copy, because reading a field can run AML that changes the node, and because dereference
    // passes as out the very value that holds n.
    const value content = n->content;

    if (content.is_field())
        return read_field(*content.as<field>(), out);
    if (content.type == kind::none)
        return AE_AML_UNINITIALIZED;

    // Data and stored references are handed out as they are. Something like a device has no value
    // to read, so the result refers to the node itself.
    if (content.is_data() || content.is_reference())
        out = content;
    else
        out.set(kind::node_ref, n);
    return AE_OK;
}

static acpi_status bind_late_name(value &v)
{
    // The lookup waits until the value is used, so a name declared after the package that mentions
    // it is still found. On failure v stays a late name and can be tried again.
    node *found = lookup(v.as<late_name>()->scope, v.as<late_name>()->path);
    if (!found)
        return AE_NOT_FOUND;
    v.set(kind::node_ref, found);
    return AE_OK;
}

acpi_status dereference(value &v)
{
    switch (v.type) {
    case kind::variable_ref:
    case kind::element_ref:
        // One step only: a slot that holds a node_ref yields that node_ref, not the node's data. A
        // late name is no finished reference yet, so it alone goes on to be bound and read.
        v = slot_of(v);
        if (v.type != kind::late_name)
            return v.type == kind::none ? AE_AML_UNINITIALIZED : AE_OK;
        [[fallthrough]];
    case kind::late_name:
        TRY(bind_late_name(v));
        [[fallthrough]];
    case kind::node_ref:
        return read_node(v.as<node>(), v);
    case kind::byte_ref:
        v.set_integer(byte_of(v));
        return AE_OK;
    default:
        return AE_AML_OPERAND_TYPE;
    }
}

acpi_status follow(value &v)
{
    // The pass that finds the end counts too, so 15 hops succeed and a chain of 16 fails, as does
    // a variable that refers to itself.
    for (u32 hops = 0; hops < MAX_REFERENCE_CHAIN; hops++) {
        if (v.type == kind::variable_ref || v.type == kind::element_ref)
            v = slot_of(v);
        else if (v.type == kind::late_name)
            TRY(bind_late_name(v));
        else if (v.type == kind::node_ref && v.as<node>()->content.is_reference())
            v = v.as<node>()->content;
        else
            return AE_OK;
    }
    return AE_AML_TOO_DEEP;
}

acpi_status resolve(value &v)
{
    TRY(follow(v));
    // What is still a reference now is a named object or a byte. An empty slot comes out as
    // kind::none without an error, where dereference would report it.
    return v.is_reference() ? dereference(v) : AE_OK;
}

acpi_status resolve_node(value v, ref<node> &out)
{
    TRY(follow(v));
    if (v.type != kind::node_ref)
        return AE_AML_OPERAND_TYPE;
    out = v.as<node>();
    return AE_OK;
}

acpi_status make_element(value &v)
{
    // Names stay references inside a package, and late ones stay unbound. Other references are
    // replaced by the data they lead to.
    if (v.type != kind::node_ref && v.type != kind::late_name)
        TRY(resolve(v));
    return unshare(v);
}

static void print_debug(const value &v)
{
    if (!(AcpiDbgLevel & ACPI_LV_DEBUG_OBJECT))
        return;

    if (v.type == kind::integer)
        AcpiOsPrintf("ACPI: debug: %#llx\n", ull(v.number));
    else if (v.type == kind::string)
        AcpiOsPrintf("ACPI: debug: \"%.160s\"\n", v.as<bytes>()->text());
    else if (v.type == kind::buffer)
        AcpiOsPrintf("ACPI: debug: a buffer of %u bytes\n", v.as<bytes>()->size);
    else if (v.type == kind::package)
        AcpiOsPrintf("ACPI: debug: a package of %u elements\n", v.as<package>()->count);
    else
        AcpiOsPrintf("ACPI: debug: a reference\n");
}

static acpi_status replace(value &place, value &source)
{
    // Unsharing comes first, so that a failure leaves the old value in place.
    TRY(unshare(source));
    place = source;
    return AE_OK;
}

static acpi_status store_to_node(value &source, node *n)
{
    const value old = n->content;

    if (old.is_field())
        return write_field(*old.as<field>(), source);

    if (old.type == kind::package) {
        TRY(resolve(source));
        if (source.type != kind::package)
            return AE_AML_OPERAND_TYPE;
    } else if (!old.is_reference()) {
        // A node that holds a reference skips this, and takes the new value with its own type.
        TRY(convert_to(old.type, source));
    }

    // A buffer keeps its size and its fields: the new bytes are cut or padded to fit.
    if (old.type == kind::buffer && old.as<bytes>()->size) {
        const bytes &to = *old.as<bytes>();
        const bytes &from = *source.as<bytes>();
        const u32 count = min(from.size, to.size);
        // Written in place, so whatever shares this buffer sees the change. Storing 2 bytes into 4
        // clears the last 2; storing 6 keeps the first 4. Source and target may be the same
        // buffer, hence memmove.
        memmove(to.data, from.data, count);
        memset(to.data + count, 0, to.size - count);
        return AE_OK;
    }
    // A buffer of size 0 also ends here, and so takes on the size of the source.
    return copy_object(source, {kind::node_ref, 0, n});
}

static acpi_status store_to_byte(value &source, const value &target)
{
    TRY(resolve(source));
    // A string or buffer gives its first byte and an integer its lowest: 0x1234 stores 0x34.
    if (source.is_bytes())
        byte_of(target) = source.as<bytes>()->data[0];
    else if (source.type == kind::integer)
        byte_of(target) = u8(source.number);
    else
        return AE_AML_OPERAND_TYPE;
    return AE_OK;
}

// An argument that was passed as RefOf(X) stands for X. A local is simply overwritten.
static bool passed_by_reference(const value &variable)
{
    // Slots 0 to 7 are the locals and the arguments start at 8, so the index tells them apart.
    const kind held = slot_of(variable).type;
    return variable.number >= LOCAL_COUNT && (held == kind::node_ref || held == kind::variable_ref);
}

static acpi_status copy_to_node(value &source, node *n)
{
    if (n->content.type == kind::field_unit) {
        // Held, since write_field may run AML that replaces the node's content.
        const ref<field> unit = n->content.as<field>();
        return write_field(*unit, source);
    }

    // Nothing would ever empty a removed node again.
    return n->parent ? replace(n->content, source) : AE_NOT_EXIST;
}

acpi_status copy_object(value source, const value &target)
{
    // Tested before the source, so even an uninitialized value can be discarded.
    if (target.type == kind::none)
        return AE_OK;
    if (source.type == kind::none)
        return AE_AML_UNINITIALIZED;

    switch (target.type) {
    case kind::debug:
        print_debug(source);
        return AE_OK;

    case kind::node_ref:
        return copy_to_node(source, target.as<node>());

    case kind::variable_ref: {
        // For an argument holding RefOf(X), place becomes that reference and the write goes to X;
        // otherwise the variable's own slot is overwritten. Only this one step is taken.
        const value place = passed_by_reference(target) ? slot_of(target) : target;
        if (place.type == kind::node_ref)
            return copy_to_node(source, place.as<node>());
        return place.as<package>()->expired ? AE_NOT_EXIST : replace(slot_of(place), source);
    }

    case kind::element_ref:
        // Even a temporary is copied here, since the target could be a part of it.
        TRY(make_element(source));
        TRY(duplicate(source));
        slot_of(target) = source;
        return AE_OK;

    case kind::byte_ref:
        return store_to_byte(source, target);

    default:
        return AE_AML_OPERAND_TYPE;
    }
}

acpi_status store(value source, const value &target)
{
    if (target.type == kind::node_ref)
        return store_to_node(source, target.as<node>());
    return copy_object(std::move(source), target);
}

} // namespace aml
