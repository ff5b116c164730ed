// Bringing the screen up to date with a video terminal's cells. Nothing else calls the back end.

#include "vterm.h"

#include <zomek/kernel/arch/fpu.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/panic.h>

#include <utility>

constinit const video_interface no_output_vi = {
    .set_char_at = [](u16, u16, u16) {},
    .set_row = [](u16, const u16 *, bool) {},
    .clear_row = [](u16, u8) {},
    .move_cursor = [](u16, u16, int) {},
    .enable_cursor = [] {},
    .disable_cursor = [] {},
};

static void call_if_present(void (*operation)())
{
    if (operation)
        operation();
}

static void add_damage(vterm_damage &d, u32 from, u32 to)
{
    if (from == to)
        return;

    d.from = d.from == d.to ? from : min(d.from, from);
    d.to = max(d.to, to);
}

void vterm_damage_cells(vterm *t, u32 row, u32 from_col, u32 to_col)
{
    add_damage(t->damage, row * t->cols + from_col, row * t->cols + to_col);
}

void vterm_damage_rows(vterm *t, u32 from_row, u32 to_row)
{
    add_damage(t->damage, from_row * t->cols, to_row * t->cols);
}

// Moving the picture is of use only if the picture is right.
void vterm_damage_scroll(vterm *t)
{
    if (t->vi->scroll_one_line_up && t->damage.from == t->damage.to)
        t->damage.scrolled = true;
    else
        vterm_damage_rows(t, 0, t->rows);
}

static void show_cursor(vterm *t, bool shown)
{
    if (std::exchange(t->cursor_shown, shown) != shown)
        (shown ? t->vi->enable_cursor : t->vi->disable_cursor)();
}

void vterm_pause(vterm *t)
{
    t->pauses++;
    call_if_present(t->vi->disable_static_elems_refresh);
    show_cursor(t, false);
    t->vi = &no_output_vi;
}

void vterm_restart(vterm *t)
{
    t->pauses = in_panic() ? 0 : max(t->pauses - 1, 0);
    if (t->pauses > 0 || t != __curr_term)
        return;

    t->vi = t->saved_vi;
    t->damage.restarted = true;
    vterm_damage_rows(t, 0, t->rows);
}

static bool is_blank_row(const vterm *t, const u16 *cells)
{
    for (u32 col = 0; col < t->cols; col++)
        if (cells[col] != BLANK_CELL)
            return false;
    return true;
}

static void paint_rows(const vterm *t, u32 from_row, u32 to_row)
{
    const bool fpu_allowed = !in_irq() && !in_panic() && !in_fpu_context;
    if (fpu_allowed)
        fpu_context_begin();

    for (u32 row = from_row; row < to_row; row++) {
        const u16 *cells = vterm_row(t, row);
        if (is_blank_row(t, cells))
            t->vi->clear_row(row, DEFAULT_COLOR);
        else
            t->vi->set_row(row, cells, fpu_allowed);
    }

    if (fpu_allowed)
        fpu_context_end();
}

static void paint_cells(const vterm *t, u32 from, u32 to)
{
    if (to - from >= t->cols)
        return paint_rows(t, from / t->cols, div_round_up(to, t->cols));

    for (u32 i = from; i < to; i++) {
        const u32 row = i / t->cols;
        const u32 col = i % t->cols;
        t->vi->set_char_at(row, col, vterm_row(t, row)[col]);
    }
}

// The cursor belongs to the newest screen, so it is hidden while the view is in the history.
static void paint_cursor(vterm *t)
{
    show_cursor(t, t->cursor_enabled && t->scroll == t->max_scroll);
    if (t->cursor_shown)
        t->vi->move_cursor(t->r, vterm_cursor_col(t), color_fg(vterm_cursor_color(t)));
}

static void paint_damage(vterm *t, const vterm_damage &d)
{
    if (d.scrolled)
        t->vi->scroll_one_line_up();

    paint_cells(t, d.from, d.to);
    if (d.finished)
        paint_cursor(t);

    if (d.restarted && !in_panic()) {
        call_if_present(t->vi->redraw_static_elements);
        call_if_present(t->vi->enable_static_elems_refresh);
    }
}

// Damage larger than a row waits for the end of the request, which is likely to add to it.
static bool take_damage(vterm *t, vterm_damage *out)
{
    irq_guard no_irqs;
    if (t->vi == &no_output_vi)
        t->damage = {};

    const u32 size = t->damage.to - t->damage.from;
    t->busy = t->damage.finished || (size > 0 && size <= t->cols);
    if (t->busy)
        *out = std::exchange(t->damage, {});
    return t->busy;
}

void vterm_paint(vterm *t)
{
    // There is a second round when an interrupt handler wrote during the first. If that write
    // scrolled, the first round drew some rows from before it and some from after.
    vterm_damage d;
    for (bool disturbed = false; take_damage(t, &d); disturbed = true) {
        if (disturbed && d.scrolled)
            add_damage(d, 0, vterm_cell_count(t));
        paint_damage(t, d);
    }
}
