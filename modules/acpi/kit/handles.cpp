// The kernel's view of the namespace: walking it, and attaching data to it. A handle never points
// to a temporary node, so it stays good until AcpiTerminate.

#include <zomek/common/string.h>

#include "evaluation.h"

using namespace aml;

acpi_status AcpiGetNextObject(acpi_object_type type, acpi_handle parent, acpi_handle child,
                              acpi_handle *out)
{
    const interpreter_guard locked;
    if (!root)
        return AE_NOT_EXIST;

    // A given child alone decides where the walk resumes, and the parent is then ignored; with
    // neither, it starts at the root's first child.
    node *n = child ? child->next_sibling : (parent ? parent : root)->first_child;
    for (; n; n = n->next_sibling) {
        // Type 0 matches any node. An alias is judged by its target's type, but the handle given
        // out is the alias itself.
        if (!n->temporary && (!type || public_type(dealias(n)->content) == type)) {
            *out = n;
            return AE_OK;
        }
    }
    return AE_NOT_FOUND;
}

acpi_status AcpiGetParent(acpi_handle object, acpi_handle *out)
{
    // The root has no parent, so a climb through the tree ends here.
    if (!object || !object->parent)
        return AE_NOT_FOUND;
    *out = object->parent;
    return AE_OK;
}

acpi_status AcpiGetName(acpi_handle object, char (&name)[8])
{
    if (!object)
        return AE_BAD_PARAMETER;
    memcpy(name, &object->name, sizeof(name_seg));
    name[sizeof(name_seg)] = '\0';
    return AE_OK;
}

acpi_status AcpiGetHandle(acpi_handle scope, const char *path, acpi_handle *out)
{
    const interpreter_guard locked;

    // An alias as scope is replaced by its target, whose children are the ones to search. Without
    // a namespace root is null, which ends as AE_NOT_FOUND.
    node *n = lookup_text(scope ? dealias(scope) : root, path);
    if (!n || n->temporary)
        return AE_NOT_FOUND;
    *out = n;
    return AE_OK;
}

// The link that points to the handler's hook, or the null one at the end of the list.
static hook *&data_link(node *object, acpi_data_handler handler)
{
    // Hooks are kept on an alias's target, so data attached through either handle is found through
    // both.
    hook **link = &dealias(object)->hooks;
    while (*link && (*link)->on_delete != handler)
        link = &(*link)->next;
    return *link;
}

acpi_status AcpiAttachData(acpi_handle object, acpi_data_handler handler, void *data)
{
    if (!object || !handler)
        return AE_BAD_PARAMETER;

    const interpreter_guard locked;
    // The handler is the key: a node takes one hook for each handler, whatever the data.
    if (data_link(object, handler))
        return AE_ALREADY_EXISTS;
    return add_hook(dealias(object), {.on_delete = handler, .context = data});
}

acpi_status AcpiGetData(acpi_handle object, acpi_data_handler handler, void **data)
{
    if (!object || !handler)
        return AE_BAD_PARAMETER;

    const interpreter_guard locked;
    const hook *h = data_link(object, handler);
    if (!h)
        return AE_NOT_FOUND;
    *data = h->context;
    return AE_OK;
}

acpi_status AcpiDetachData(acpi_handle object, acpi_data_handler handler)
{
    if (!object || !handler)
        return AE_BAD_PARAMETER;

    const interpreter_guard locked;
    hook *&link = data_link(object, handler);
    if (!link)
        return AE_NOT_FOUND;
    // The link moves on to the next hook before this one is freed. The handler is not called, so
    // the data is left to the caller.
    destroy(std::exchange(link, link->next));
    return AE_OK;
}
