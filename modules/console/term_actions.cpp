// Running an action on a video terminal, one step at a time.

#include "vterm.h"

#include <zomek/common/string.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/sched.h>

// A tick that lands inside a step cannot switch tasks, and a long write is nearly all steps: so
// after each one, a writer that may be preempted gives way to whoever the scheduler asked for.
static void give_way_if_asked()
{
    // A step may run in an interrupt handler, in a panic, or under a caller's own guard against
    // preemption or interrupts. Switching tasks there would break that caller, so in those cases
    // the function returns without yielding.
    if (need_reschedule() && is_preemption_enabled() && are_interrupts_enabled() && !in_irq() &&
        !in_panic())
        kernel_yield();
}

// Runs `change` with interrupts and preemption off, then draws with preemption still off but
// interrupts back as the caller had them. `change` therefore has to be short, while the drawing
// may take its time.
template <typename Fn>
static void step(vterm *t, Fn change)
{
    {
        // No other task can run between the setting of `busy` and its clearing in vterm_paint, so
        // a `busy` that is already true belongs to the step that this one interrupted.
        preempt_guard no_preempt;

        // A panic never returns to the step that it interrupted.
        const bool nested = atomic_exchange(&t->busy, true) && !in_panic();
        {
            irq_guard no_irqs;
            change();
        }
        // A nested step leaves its damage to the vterm_paint it interrupted. take_damage looks for
        // damage and clears `busy` with interrupts off, so a handler either adds its damage before
        // that look or finds `busy` false and draws for itself.
        if (!nested)
            vterm_paint(t);
    }
    // Has to come after the scope of no_preempt, or is_preemption_enabled() would be false here.
    give_way_if_asked();
}

static void apply_del(vterm *t, int kind, int mode)
{
    switch (kind) {
    case term_del_prev_char:
        return vterm_backspace(t);
    case term_del_prev_word:
        return vterm_delete_last_word(t);
    case term_del_erase_in_display:
        return vterm_erase_in_display(t, mode);
    case term_del_erase_in_line:
        return vterm_erase_in_line(t, mode);
    }
    NOT_REACHED();
}

static void apply_enable_cursor(vterm *t, int val)
{
    ASSERT(val == 0 || val == 1);
    t->cursor_enabled = val;
}

static void apply_direct_write(vterm *t, const term_action &a)
{
    // The whole text goes in within the caller's one step and bypasses the filter, so interrupts
    // stay off for its full length.
    for (u32 i = 0; i < a.len; i++)
        vterm_put_char(t, a.buf[i], a.color);
}

// Every action but a filtered write fits in one step.
static void apply_action(vterm *t, const term_action &a)
{
    // clang-format off
    const auto &[x, y] = a.args;
    switch (a.type) {
    case term_action_none:                return;
    // term_execute_action splits a write into steps of one byte, so none may arrive here. A filter
    // must not ask for one as its follow-up either: it would end in NOT_REACHED.
    case term_action_write:               break;
    case term_action_direct_write:        return apply_direct_write(t, a);
    case term_action_del:                 return apply_del(t, x, y);
    case term_action_scroll:              return vterm_scroll_view(t, x, y);
    // A negative x means the current column: with the cursor at column 12, -1 protects the 12
    // cells to its left from erasing.
    case term_action_set_col_offset:      return void(t->col_offset = x < 0 ? t->c : x);
    case term_action_move_cur:            return vterm_move_cursor(t, x, y);
    // The sum may leave the screen, as vterm_move_cursor clamps it: row 5 moved by -7 gives row 0.
    case term_action_move_cur_rel:        return vterm_move_cursor(t, t->r + x, t->c + y);
    case term_action_reset:               return vterm_reset(t);
    case term_action_pause_output:        return vterm_pause(t);
    case term_action_restart_output:      return vterm_restart(t);
    case term_action_enable_cursor:       return apply_enable_cursor(t, x);
    case term_action_use_alt_buffer:      return vterm_use_alt_buffer(t, x);
    case term_action_non_buf_scroll:      return vterm_scroll_region(t, x, y);
    case term_action_ins_blank_lines:     return vterm_insert_lines(t, x);
    case term_action_delete_lines:        return vterm_delete_lines(t, x);
    case term_action_set_scroll_region:   return vterm_set_scroll_region(t, x, y);
    case term_action_ins_blank_chars:     return vterm_insert_chars(t, x);
    case term_action_del_chars_in_line:   return vterm_delete_chars(t, x);
    case term_action_erase_chars_in_line: return vterm_erase_chars(t, x);
    }
    // clang-format on
    NOT_REACHED();
}

static void write_filtered(vterm *t, u8 ch, u8 *color)
{
    // For each byte, because the view can be scrolled between any two.
    vterm_view_newest(t);

    term_action follow_up = {};
    // The filter gets the addresses of the byte and the color, so it may replace both before the
    // byte is stored. Returning false swallows the byte, yet a follow-up action is still applied.
    if (!t->filter || t->filter(&ch, color, &follow_up, t->filter_ctx))
        vterm_put_char(t, ch, *color);
    if (follow_up.type != term_action_none)
        apply_action(t, follow_up);
}

// A write of 3 bytes takes 4 steps: one for each byte, and a last one that marks the request as
// finished. Any other action shares that last step with the mark.
void term_execute_action(term *base, const term_action &a)
{
    auto *t = static_cast<vterm *>(base);

    if (a.type == term_action_write) {
        // One copy serves the whole write, so a color set by the filter holds for the bytes after
        // it and is dropped at the end of the write.
        u8 color = a.color;
        for (u32 i = 0; i < a.len; i++)
            step(t, [&] { write_filtered(t, a.buf[i], &color); });
    }

    step(t, [&] {
        if (a.type != term_action_write)
            apply_action(t, a);
        // Makes take_damage hand over damage of any size, even none, and paint_damage update the
        // cursor. An empty write gets here too.
        t->damage.finished = true;
    });
}

void debug_term_dump_font_table(term *base)
{
    auto *t = static_cast<vterm *>(base);
    const auto put = [t](const char *text) {
        apply_direct_write(
            t, make_term_write(term_action_direct_write, text, strlen(text), DEFAULT_COLOR));
    };

    // The table is built in a single step, so `put` writes the cells directly and does not start
    // steps of its own.
    step(t, [&] {
        vterm_view_newest(t);
        put("\r\n      0 1 2 3 4 5 6 7 8 9 a b c d e f \r\n\r\n");

        for (int high = 0; high < 16; high++) {
            char label[] = "0x?   ";
            // Replaces the question mark: for high = 10 the label reads 0xa.
            label[2] = "0123456789abcdef"[high];
            put(label);

            for (int low = 0; low < 16; low++) {
                // vterm_put_char would obey codes 9, 10 and 13 as TAB, LF and CR; here their
                // glyphs are wanted.
                vterm_put_glyph(t, high * 16 + low, DEFAULT_COLOR);
                put(" ");
            }
            put("\r\n");
        }

        put("\r\n");
        t->damage.finished = true;
    });
}
