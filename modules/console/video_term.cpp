// The video terminal's table of operations, and the making and unmaking of its instances.

#include "vterm.h"

#include <zomek/common/errno.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>

// Turns calls on the terminal interface into actions, and sets up and tears down the terminals
// that carry them out. Writes, scrolls, pauses and the column offset go through submit, while the
// filter and the parameters are accessed directly. init_vterm fixes the size, gets the buffers and
// picks the back end before it runs the reset action, which needs all three. The first terminal is
// a static object that can fall back on a static buffer; any other fails with -ENOMEM when memory
// is short. Disposing of a terminal releases its buffers, and freeing it then releases the object.
constexpr u16 FAILSAFE_ROWS = 25;
constexpr u16 FAILSAFE_COLS = 80;

// These let the first terminal start without a heap, as it must to report an early panic.
static vterm first_instance;
// One screen of 25 * 80 = 2000 cells, or 4000 bytes, with no room for history. It has a single
// user, the first terminal.
static u16 failsafe_buffer[FAILSAFE_ROWS * FAILSAFE_COLS];

static vterm *as_vterm(term *t)
{
    // The cast is unchecked. It holds because get_first_term and alloc, the sources of terminals
    // in the table below, both yield a vterm.
    return static_cast<vterm *>(t);
}

static void submit(term *t, const term_action &a)
{
    // The action comes with both the instance's rb_data and the function that can execute it, so
    // the helper can run it at once or keep it for later.
    term_execute_or_enqueue_action(t, &as_vterm(t)->rb_data, a, term_execute_action);
}

static void vterm_get_params(term *base, term_params *out)
{
    const vterm *t = as_vterm(base);
    *out = {.rows = t->rows, .cols = t->cols, .type = term_type_video, .vi = t->vi};
}

static void vterm_write(term *t, const char *buf, u32 len, u8 color)
{
    ASSERT(len < MB);
    submit(t, make_term_write(term_action_write, buf, len, color));
}

template <term_scroll_dir Dir>
static void vterm_scroll(term *t, u32 rows)
{
    // Clamped before it becomes an action argument. How far the view can really move is decided
    // later, in vterm_scroll_view.
    submit(t, make_term_action(term_action_scroll, min<u32>(rows, TERM_MAX_ARG), Dir));
}

static void vterm_set_col_offset(term *t, int col)
{
    submit(t, make_term_action(term_action_set_col_offset, col));
}

static void vterm_pause_output(term *t)
{
    submit(t, make_term_action(term_action_pause_output));
}

static void vterm_restart_output(term *t)
{
    submit(t, make_term_action(term_action_restart_output));
}

static void vterm_set_filter(term *t, term_filter filter, void *ctx)
{
    // The two stores belong together: a handler that wrote between them would call the new filter
    // with the old context.
    irq_guard no_irqs;
    as_vterm(t)->filter = filter;
    as_vterm(t)->filter_ctx = ctx;
}

static u32 term_calc_extra_buf_rows(u32 rows, u32 cols)
{
    // The history gets what a fixed budget leaves after the screen. For 25 rows of 80 columns, 32
    // KB hold 16384 cells or 204 rows, so 179 are extra; with the big buffer it is 819 rows and
    // 794 extra.
    u32 budget = cols <= 80 ? 32 * KB : cols <= 100 ? 64 * KB : cols <= 128 ? 128 * KB : 256 * KB;
    if (kopt_big_scroll_buf)
        budget *= 4;
    // The max keeps the unsigned subtraction from wrapping when the screen alone exceeds the
    // budget; the result is then 0, no history.
    return max<u32>(budget / sizeof(u16) / cols, rows) - rows;
}

static bool alloc_ring(vterm *t, int extra_rows)
{
    if (in_panic() || !is_kmalloc_initialized())
        return false;

    // A negative extra_rows asks for the computed size, 0 for no history, and a positive value is
    // taken as it is.
    t->extra_buffer_rows = extra_rows < 0 ? term_calc_extra_buf_rows(t->rows, t->cols) : extra_rows;
    t->total_buffer_rows = t->rows + t->extra_buffer_rows;
    t->buffer = kalloc_array<u16>(t->total_buffer_rows * t->cols);
    // False when the allocation failed. The row counts are already set by then, and
    // use_failsafe_buffer sets them anew.
    return t->buffer;
}

static void free_ring(vterm *t)
{
    // The size is worked out again from the fields, so rows and columns must not change while the
    // ring is allocated.
    kfree_array(t->buffer, t->total_buffer_rows * t->cols);
    t->buffer = nullptr;
}

static void use_failsafe_buffer(vterm *t)
{
    // A screen of 50 by 132 is used as 25 by 80, since the static buffer has no more cells; a
    // smaller screen keeps its size.
    t->rows = min(t->rows, FAILSAFE_ROWS);
    t->cols = min(t->cols, FAILSAFE_COLS);
    t->extra_buffer_rows = 0;
    t->total_buffer_rows = t->rows;
    t->buffer = failsafe_buffer;
}

// The first terminal makes do with what it gets.
static int alloc_buffers(vterm *t, bool has_screen, int extra_rows)
{
    const bool is_first = t == &first_instance;

    if (!has_screen || !alloc_ring(t, extra_rows)) {
        if (!is_first)
            return -ENOMEM;
        use_failsafe_buffer(t);
        if (has_screen && !in_panic())
            printk("ERROR: unable to allocate the term buffer.\n");
        // Returns before the tab map is allocated. `tabs` stays null, and put_tab then writes a
        // single blank for a tab.
        return 0;
    }

    // Zeroed, because a non-zero byte marks the end of a tab jump.
    t->tabs = kzalloc_array<u8>(vterm_cell_count(t));
    if (!t->tabs && !is_first) {
        // Gives the ring back, so that a failed init does not leave it allocated.
        free_ring(t);
        return -ENOMEM;
    }
    if (!t->tabs)
        printk("WARNING: unable to allocate main_tabs_buf\n");
    return 0;
}

static int init_vterm(term *base, const video_interface *vi, u16 rows, u16 cols, int extra_rows)
{
    vterm *t = as_vterm(base);
    // The fields are filled in outside any step, so no handler may write to the first terminal
    // meanwhile.
    ASSERT(t != &first_instance || !are_interrupts_enabled());

    *t = {};
    // Without a back end the caller's rows and cols are ignored.
    t->rows = vi ? rows : FAILSAFE_ROWS;
    t->cols = vi ? cols : FAILSAFE_COLS;
    if (int rc = alloc_buffers(t, vi != nullptr, extra_rows))
        return rc;

    // Only the first terminal starts on the screen.
    t->saved_vi = vi ? vi : &no_output_vi;
    // Other terminals start with one pause, so a single restart_output is enough to show one once
    // it is the current terminal.
    t->pauses = t != &first_instance;
    t->vi = t->pauses ? &no_output_vi : t->saved_vi;

    init_term_rb_data(&t->rb_data);
    // The ring is not zeroed when allocated; the reset blanks the visible rows. The history rows
    // need no clearing, as max_scroll is 0 and each is blanked when a new line reaches it.
    term_execute_action(t, make_term_action(term_action_reset));
    t->initialized = true;

    printk("video_term: buffer rows: %u (%u screens)\n", t->total_buffer_rows,
           t->total_buffer_rows / t->rows);
    return 0;
}

static void dispose_term(term *base)
{
    vterm *t = as_vterm(base);
    // Its buffer may be the static one, which must not go to kfree_array.
    ASSERT(t != &first_instance);

    dispose_term_rb_data(&t->rb_data);
    free_ring(t);
    // Entering and leaving the alternate screen swaps these two pointers, so each may hold either
    // map; both have the same size. The counts are read from rows and cols, so the fields are
    // wiped last.
    kfree_array(t->tabs, vterm_cell_count(t));
    kfree_array(t->other_tabs, vterm_cell_count(t));
    kfree_array(t->screen_buf_copy, vterm_cell_count(t));
    *t = {};
}

static void free_term_struct(term *t)
{
    ASSERT(t != &first_instance);
    // Releases just the object; its buffers are the business of dispose_term.
    kfree_obj(as_vterm(t));
}

// constinit has the table filled in before any constructor runs, register_term included.
static constinit const term_interface intf = {
    .get_type = [] { return term_type_video; },
    .is_initialized = [](term *t) { return t->initialized; },
    .get_params = vterm_get_params,
    .write = vterm_write,
    .scroll_up = vterm_scroll<term_scroll_up>,
    .scroll_down = vterm_scroll<term_scroll_down>,
    .set_col_offset = vterm_set_col_offset,
    .pause_output = vterm_pause_output,
    .restart_output = vterm_restart_output,
    .set_filter = vterm_set_filter,
    .get_first_term = []() -> term * { return &first_instance; },
    .video_term_init = init_vterm,
    .alloc = []() -> term * { return kzalloc_obj<vterm>(); },
    .free = free_term_struct,
    .dispose = dispose_term,
    .debug_dump_font_table = debug_term_dump_font_table,
};

[[gnu::constructor]] static void register_term()
{
    register_term_intf(&intf);
}
