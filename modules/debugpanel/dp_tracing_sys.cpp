// A system call's event as a line: CALL open(path: "/tmp/x", flags: O_CREAT, mode: 0644) -> 3

#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/snprintk.h>

#include "dp_tracing.h"
#include "termutil.h"

static constexpr size_t REND_BUF_SIZE = 256;

// Results above this are taken for addresses when nothing is known about the call.
static constexpr long LARGEST_PLAIN_RESULT = 0x100000;

static char *rend_bufs[MAX_SYSCALL_PARAMS];

void dp_allocate_rend_bufs()
{
    for (int i = 0; i < MAX_SYSCALL_PARAMS; i++)
        if (!(rend_bufs[i] = kalloc_array<char>(REND_BUF_SIZE)))
            panic("[dp] Unable to allocate rend_buf[%d]", i);
}

const char *dp_syscall_name(u32 sn)
{
    const char *sys_name = tracing_get_syscall_name(sn);
    ASSERT(sys_name);
    return sys_name + strlen("sys_");
}

static void render_raw(ulong value, const char *fmt, char *text)
{
    snprintk(text, REND_BUF_SIZE, fmt, reinterpret_cast<void *>(value));
}

static bool render_in_full(trace_event *e, const syscall_info *si, int index, char *text)
{
    const sys_param_info &param = si->params[index];
    const ulong value = e->sys_ev.args[index];
    const long helper = tracing_get_helper_value(e, si, index);

    char *data;
    size_t slot_size;
    if (!tracing_get_slot(e, si, index, &data, &slot_size))
        return param.type->dump_from_val(value, helper, text, REND_BUF_SIZE);

    const long data_size =
        param.helper_param_name ? clamp<long>(helper, 0, slot_size) : TRACE_NO_VALUE;
    const bool size_in_result = param.real_sz_in_ret && e->type == te_sys_exit;
    const long real_size = size_in_result ? max(e->sys_ev.retval, 0L) : helper;
    return param.type->dump(value, data, data_size, real_size, text, REND_BUF_SIZE);
}

// False for a parameter that this event does not show.
static bool render_param(trace_event *e, const syscall_info *si, int index, char *text)
{
    const ulong value = e->sys_ev.args[index];

    if (si->params[index].invisible)
        return false;

    if (!event_has_param(e, si, index)) {
        render_raw(value, value ? "%p" : "NULL", text);
        return e->type == te_sys_enter;
    }

    if (!render_in_full(e, si, index, text))
        render_raw(value, "(raw) %p", text);
    return true;
}

static void write_value(const sys_param_type *type, const char *text)
{
    if (type->ui_type == ui_type_string && text[0] == '"')
        dp_write_raw(RED);
    else if (type == &ptype_errno_or_val && text[0] == '-')
        dp_write_raw(WHITE_ON_RED);
    else if (type->ui_type == ui_type_integer)
        dp_write_raw(BR_BLUE);

    dp_write_raw("%s", text);
    dp_write_raw(RESET_ATTRS);
}

static void write_params(trace_event *e, const syscall_info *si)
{
    const char *separator = "";

    for (int i = 0; i < si->n_params; i++) {
        if (render_param(e, si, i, rend_bufs[i])) {
            dp_write_raw("%s" MAGENTA "%s" RESET_ATTRS ": ", separator, si->params[i].name);
            write_value(si->params[i].type, rend_bufs[i]);
            separator = ", ";
        }
    }
}

static void write_result(const syscall_info *si, long retval)
{
    if (!si && retval > LARGEST_PLAIN_RESULT) {
        dp_write_raw("%p", reinterpret_cast<void *>(retval));
        return;
    }

    const sys_param_type *type = si ? si->ret_type : &ptype_errno_or_val;
    if (!type->dump_from_val(retval, TRACE_NO_VALUE, rend_bufs[0], REND_BUF_SIZE))
        render_raw(retval, "(raw) %p", rend_bufs[0]);
    write_value(type, rend_bufs[0]);
}

void dp_dump_syscall_event(trace_event *e)
{
    const syscall_info *si = tracing_get_syscall_info(e->sys_ev.sys);
    const char *what = e->type == te_sys_enter  ? BR_GREEN "ENTER"
                       : is_traced_on_entry(si) ? BR_BLUE "EXIT"
                                                : BR_YELLOW "CALL";

    dp_write_raw("%s" RESET_ATTRS " %s(", what, dp_syscall_name(e->sys_ev.sys));
    if (si)
        write_params(e, si);
    dp_write_raw(")");

    if (e->type == te_sys_exit) {
        dp_write_raw(" -> ");
        write_result(si, e->sys_ev.retval);
    }
    dp_write_raw("\r\n");
}
