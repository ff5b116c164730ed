// The namespace's mirror at "/syst/acpi". A sysobj's `extra` is the handle of the object it shows.

#pragma once

#include <zomek/modules/acpi_kit.h>
#include <zomek/modules/sysfs.h>

[[nodiscard]] acpi_status register_acpi_root_in_sysfs();

// The object's parent has been registered before it.
[[nodiscard]] acpi_status register_acpi_obj_in_sysfs(acpi_handle object, acpi_object_type type);

const char *acpi_type_name(acpi_object_type type);

// A value, evaluated at each read. The property's data pointer says which, and how to print it:
//
//     null        the object itself, in full
//     ":E"        the object itself, in a format
//     "_BST/2u"   element 2 of the package that the child _BST gives, in a format (or in full)
//     "_BST/0:1"  bit 1 of element 0
//
// The formats are u, d and x for an integer, E for one that is an EISA id, and s for a string.
// The file is empty when the evaluation fails or gives something else.
extern const sysobj_prop_type acpi_prop_type_generic_ro;

// The names of the object's methods.
extern const sysobj_prop_type acpi_prop_type_methods_ro;
