// The video terminal against a recording back end: history, pauses, nested writers, and no memory.

#include "console_rig.h"

#include <host_printk.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/panic.h>

#include <gtest/gtest.h>

// Drives video terminals through their interface and compares what the recording back end has on
// its screen, and sometimes how many rows were drawn. The back end's screen is shared by the
// consoles of a test, so its counters and hooks are set just before the write they concern. Hooks
// run code in the middle of a drawing or of a wait for the lock, which makes nested writers
// repeatable. Limits on allocations show what still works without memory.
static std::string numbered_lines(int first, int last)
{
    // The line break comes before the number, so the last line stays on the bottom row instead of
    // being scrolled up by a final break.
    std::string text;
    for (int n = first; n <= last; n++)
        text += "\n" + std::to_string(n);
    return text;
}

TEST(video_term, the_view_scrolls_through_the_history_until_the_next_write)
{
    // Four rows on screen and six of history keep ten lines: of 30 written, 21 to 30 remain.
    console_rig rig(4, 10, 6);
    const term_interface *ops = rig.t.tintf;
    rig.write(numbered_lines(1, 30));

    ops->scroll_up(rig.vt, 5);
    EXPECT_EQ(screen.text(), "22|23|24|25|");
    EXPECT_FALSE(screen.cursor_visible);

    ops->scroll_up(rig.vt, 1 << 20);
    EXPECT_EQ(screen.text(), "21|22|23|24|");

    // The view is six rows up, so going down by seven stops at the bottom, where the cursor shows
    // again.
    ops->scroll_down(rig.vt, 7);
    EXPECT_EQ(screen.text(), "27|28|29|30|");
    EXPECT_TRUE(screen.cursor_visible);

    ops->scroll_up(rig.vt, 2);
    rig.write("!");
    EXPECT_EQ(screen.text(), "27|28|29|30!|");

    // This clears the screen along with the history, so scrolling up finds nothing.
    rig.write("\x1b[3J");
    ops->scroll_up(rig.vt, 2);
    EXPECT_EQ(screen.text(), "");
}

TEST(video_term, the_default_history_depends_on_the_width)
{
    // The screens are rounded down: 819 rows of 25 are 32.76 screens, reported as 32. A screen of
    // 250 rows gets a buffer just as high, and so no history.
    static const struct {
        int rows, cols;
        bool big;
        const char *report;
    } sizes[] = {
        {25, 80, false, "204 (8 screens)"},
        {25, 80, true, "819 (32 screens)"},
        {35, 100, false, "327 (9 screens)"},
        {250, 80, false, "250 (1 screens)"},
    };
    for (auto [rows, cols, big, report] : sizes) {
        // The option is global and keeps the value of the last case, which is off.
        kopt_big_scroll_buf = big;
        take_kernel_messages();
        console_rig rig(rows, cols, TERM_DEFAULT_SCROLLBACK);
        EXPECT_EQ(take_kernel_messages(), std::string("video_term: buffer rows: ") + report + "\n");
    }
}

TEST(video_term, draws_no_more_than_it_must)
{
    console_rig rig;
    screen.rows_drawn = 0;
    rig.write("a\x1b[4;9Hb");
    EXPECT_EQ(screen.rows_drawn, 0);
    rig.write(numbered_lines(1, 1000));
    // A thousand lines in one write cost one drawing of the four rows, not one per line.
    EXPECT_EQ(screen.rows_drawn, 4);

    console_rig scrolling(4, 10, 6, &scrolling_vi);
    screen.rows_drawn = 0;
    scrolling.write(numbered_lines(1, 5));
    EXPECT_EQ(screen.text(), "2|3|4|5|");
    EXPECT_EQ(screen.rows_drawn, 2);
}

TEST(video_term, erasing_stops_at_the_prompt_until_the_next_line)
{
    console_rig rig;
    rig.write("> ");
    // Fixes the limit for erasing at the cursor's column, just after the prompt.
    rig.t.tintf->set_col_offset(rig.vt, TERM_CURSOR_COL);
    rig.write("ab\x17\x17\x7f\t\x7f\x7fx");
    EXPECT_EQ(screen.text(), "> x|");

    // Here a and b stand in columns 0 and 1. If the limit of 2 still held, they could not be
    // erased.
    rig.write("\nab\x7f\x7f");
    EXPECT_EQ(screen.text(), "> x|");
}

TEST(video_term, a_hidden_cursor_stays_hidden)
{
    console_rig rig;
    rig.write("\x1b[?25l");
    rig.write("ab\x1b[?1049h");
    EXPECT_FALSE(screen.cursor_visible);

    rig.write("\x1b[?25h");
    EXPECT_TRUE(rig.screen_is_current() && screen.cursor_visible);
}

static void show(console_rig &rig)
{
    preempt_guard no_preempt;
    set_curr_video_term(rig.vt);
}

TEST(video_term, only_the_shown_terminal_draws_and_only_in_text_mode)
{
    console_rig one;
    one.t.tintf->pause_output(one.vt);
    console_rig two;
    one.write("one");
    two.write("two");

    tty_set_kd_graphics_mode(&one.t);
    // Going back to text mode must not draw this terminal, because the other one is shown.
    tty_restore_kd_text_mode(&one.t);
    EXPECT_EQ(screen.text(), "two|");

    tty_set_kd_graphics_mode(&one.t);
    // Graphics mode is set twice on purpose: the single restore below has to be enough.
    tty_set_kd_graphics_mode(&one.t);
    show(one);
    one.write("!");
    EXPECT_EQ(screen.text(), "two|");
    EXPECT_FALSE(screen.cursor_visible || screen.banner_refreshing);

    tty_restore_kd_text_mode(&one.t);
    // What was written while the terminal was paused, hidden or in graphics mode is kept and
    // appears now.
    EXPECT_EQ(screen.text(), "one!|");
    EXPECT_TRUE(screen.cursor_visible && screen.banner_refreshing);

    show(two);
    EXPECT_EQ(screen.text(), "two|");
}

TEST(video_term, an_interrupt_handler_may_write_in_the_middle_of_the_drawing)
{
    for (const video_interface *vi : {&recording_vi, &scrolling_vi}) {
        console_rig rig(4, 10, 6, vi);
        rig.write("a\nb\nc\n01234567");
        screen.interrupt = [&] { rig.write_from_interrupt("irq"); };
        rig.write("89");
        // The interrupt's text lands between the two characters: after the 8, the i fills the
        // tenth column, "rq" wraps to a new row, and the 9 follows it.
        EXPECT_EQ(screen.text(), "b|c|012345678i|rq9|");

        screen.interrupt = [&] { rig.write_from_interrupt("\nx"); };
        rig.write("\x1b[T");
        // The sequence moves the rows down by one, which drops "rq9". The interrupt's line break
        // then moves them up again and leaves an empty bottom row for the x.
        EXPECT_EQ(screen.text(), "b|c|012345678i|x|");
        EXPECT_TRUE(rig.screen_is_current());
    }
}

TEST(video_term, a_panic_is_legible_whatever_was_going_on)
{
    console_rig rig;
    // Leaves the line-drawing character set on and an escape sequence unfinished, either of which
    // could garble the message.
    rig.write("\x1b(0\x1b[12");
    tty_set_kd_graphics_mode(&rig.t);
    rig.t.tintf->pause_output(rig.vt);
    // Looks as if a writer had been stopped halfway, one who will not come back to finish.
    rig.vt->busy = true;

    __in_panic = true;
    tty_setup_for_panic(&rig.t);
    term_restart_output();
    term_write("panic", 5, DEFAULT_COLOR);
    __in_panic = false;
    EXPECT_EQ(screen.text(), "panic|");
}

// Each writer queues its action and, while it waits for the lock, lets the next one run.
static void pile_up_writers(console_rig &rig, int count, const std::function<void()> &last)
{
    // The hook nests the writers: the outermost has the highest count and queues first, and `last`
    // runs while the innermost waits.
    host.meanwhile = count > 1 ? [&, count] { pile_up_writers(rig, count - 1, last); } : last;
    rig.write(std::string(1, 'a' + count % 26));
}

TEST(action_ring, a_full_ring_loses_nothing_and_keeps_the_order)
{
    for (bool can_sleep : {true, false}) {
        console_rig rig(4, 40);
        pile_up_writers(rig, ARRAY_SIZE(rig.vt->rb_data.actions_buf), [&] {
            // In the second round this makes the last writer one that may not sleep, so it cannot
            // wait for room in the full ring.
            __disable_preempt += !can_sleep;
            rig.write("!");
            __disable_preempt -= !can_sleep;
        });
        // 32 letters, from count 32 (32 % 26 is 6, a g) down to count 1 (a b), and then the writer
        // that found the ring full.
        EXPECT_EQ(screen.text(), "gfedcbazyxwvutsrqponmlkjihgfedcb!|");
    }
}

TEST(video_term, the_alternate_screen_allocates_once_or_does_not_come)
{
    const int before = host.live_allocations;
    {
        console_rig rig;
        host.allocations_left = 1;
        // One allocation is not enough for the alternate screen, so the b goes to the main one.
        rig.write("a\x1b[?1049hb\x1b[?1049l");
        EXPECT_EQ(screen.text(), "ab|");

        host.allocations_left = 2;
        // Two allocations must do for three visits, so the later ones have to reuse what the first
        // one got.
        for (int i = 0; i < 3; i++)
            rig.write("\x1b[?1049hc\x1b[?1049l");
        EXPECT_EQ(screen.text(), "ab|");
    }
    // Counted from before the console existed until after it is gone, so memory kept by its
    // destructor would show.
    EXPECT_EQ(host.live_allocations, before);
}

TEST(video_term, without_memory_only_the_first_terminal_starts)
{
    console_rig rig(30, 100);
    const term_interface *ops = video_term_intf;
    const int before = host.live_allocations;

    // Fails at the first allocation and then at the second, when there is already something to
    // give back.
    for (int allocations : {0, 1}) {
        vterm other;
        host.allocations_left = allocations;
        EXPECT_EQ(ops->video_term_init(&other, &recording_vi, 30, 100, 0), -ENOMEM);
        EXPECT_EQ(host.live_allocations, before);
    }

    irq_guard no_irqs;
    term *first = ops->get_first_term();
    take_kernel_messages();
    // The first terminal starts even so, but with 25 rows instead of the 30 asked for, and with no
    // history.
    EXPECT_EQ(ops->video_term_init(first, &recording_vi, 30, 100, 0), 0);
    EXPECT_EQ(take_kernel_messages(), "ERROR: unable to allocate the term buffer.\n"
                                      "video_term: buffer rows: 25 (1 screens)\n");
    ops->write(first, "a\tb", 3, DEFAULT_COLOR);
    EXPECT_EQ(screen.text(), "a b|");
}

TEST(video_term, the_font_table_shows_even_the_glyphs_of_control_characters)
{
    console_rig rig(25, 80);
    rig.t.tintf->debug_dump_font_table(rig.vt);
    // The table has 16 glyphs to a row and two columns for each: glyph 65 is at row 3 + 4 and
    // column 6 + 2.
    for (int glyph = 0; glyph < 256; glyph++)
        EXPECT_EQ(cell_glyph(screen.at(3 + glyph / 16, 6 + glyph % 16 * 2)), glyph);
}
