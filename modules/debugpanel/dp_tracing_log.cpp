// A kernel message's event as a line, or as the next piece of one.

#include <zomek/common/string.h>
#include <zomek/kernel/clock.h>

#include "dp_tracing.h"
#include "termutil.h"

// The message that began a line which has not ended yet.
static struct {
    bool open;
    int tid;
    u64 sys_time;
    bool in_irq;
} line;

void dp_dump_event_prefix(const trace_event *e)
{
    dp_write_raw("%05u.%03u [%05d] ", u32(e->sys_time / NS_PER_SEC),
                 u32(e->sys_time % NS_PER_SEC / 1'000'000), e->tid);
}

void dp_close_printk_line()
{
    if (line.open)
        dp_write_raw("\r\n");
    line.open = false;
}

void dp_dump_printk_event(const trace_event *e)
{
    // The longest message that was kept whole has 191 characters and the newline added to it.
    constexpr int max_len = TRACE_MESSAGE_SIZE;
    constexpr int mark_len = sizeof(TRACE_CUT_MARK) - 1;

    const char *text = e->p_ev.buf;
    if (*text == '\n' && !line.open)
        text++;

    int len = min<int>(strlen(text), max_len);
    if (len == 0)
        return;

    const bool marked =
        len >= mark_len && !strncmp(&text[len - mark_len], TRACE_CUT_MARK, mark_len);
    const bool cut = marked || (len == max_len && text[len - 1] != '\n');
    if (marked)
        len -= mark_len;

    const bool has_newline = !cut && text[len - 1] == '\n';
    // The pieces of a line follow one another closely; one that comes a tick later does not.
    const bool soon = e->sys_time - line.sys_time < NS_PER_TICK;
    const bool continues = line.open && line.tid == e->tid && soon && line.in_irq == e->p_ev.in_irq;

    if (continues) {
        dp_write_raw(MAGENTA);
    } else {
        dp_close_printk_line();
        dp_dump_event_prefix(e);
        dp_write_raw(BR_YELLOW "LOG" RESET_ATTRS "[%02d]: ", e->p_ev.level);
    }

    dp_write_raw("%s%.*s%s%s" RESET_ATTRS, strncmp(text, "*** ", 4) ? "" : BOLD, len, text,
                 cut ? BR_RED "{...}" RESET_ATTRS : "",
                 cut           ? "\r\n"
                 : has_newline ? "\r"
                               : "");

    line = {!cut && !has_newline, e->tid, e->sys_time, e->p_ev.in_irq};
}
