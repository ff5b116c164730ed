// Reading and writing through references: to a node, a variable, an element or a byte.
// Reaching a field touches hardware and may run AML, so these need a running interpreter.

#pragma once

#include "namespace.h"

namespace aml {

// The variables of a call, in the order of their opcodes.
constexpr u32 LOCAL_COUNT = 8;
constexpr u32 ARG_COUNT = 7;

// What a name means in an expression: its data, a field's contents, or else a reference to it.
acpi_status read_node(node *n, value &out);

// Replaces a reference by what it points to, which may be another reference.
acpi_status dereference(value &v);

// Follows references to the object at the end, without reading it: a named object or a byte is
// left as a reference to it.
acpi_status follow(value &v);

// Follows references and reads the object at the end. Other values stay as they are.
acpi_status resolve(value &v);

// The node that references lead to.
acpi_status resolve_node(value v, ref<node> &out);

// Makes a value fit to be a package's element.
acpi_status make_element(value &v);

// Store converts to the type that a named target has; CopyObject replaces the type as well.
// A target of kind::none takes anything.
acpi_status store(value source, const value &target);
acpi_status copy_object(value source, const value &target);

} // namespace aml
