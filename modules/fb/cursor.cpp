#include "cursor.h"
#include "text_area.h"

#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/task.h>
#include <zomek/kernel/timer.h>
#include <zomek/kernel/video.h>

constexpr u32 BLINK_HALF_PERIOD = 112; // ticks

// The terminal comes here with preemption disabled, possibly from an interrupt handler, so the
// blink thread disables interrupts.
static struct {
    u16 row = 0;
    u16 col = 0;
    u8 color = COLOR_BRIGHT | COLOR_WHITE;
    bool enabled = false;
    bool lit = true;    // the phase of the blinking
    bool drawn = false; // the block is on the screen, and under_cursor_buf holds what it hides
} cursor;

static u32 *under_cursor_buf;
static task *blink_thread_ti;

static void erase_block()
{
    if (cursor.drawn)
        fb_copy_to_screen(fb_text.cell_rect(cursor.row, cursor.col), under_cursor_buf);
    cursor.drawn = false;
}

static void draw_block()
{
    if (!cursor.enabled || !cursor.lit || !under_cursor_buf)
        return;

    const fb_rect block = fb_text.cell_rect(cursor.row, cursor.col);
    if (!cursor.drawn)
        fb_copy_from_screen(block, under_cursor_buf);
    fb_fill_rect(block, vga_rgb_colors[cursor.color]);
    cursor.drawn = true;
}

// The cursor stays lit for as long as output goes on.
static void fb_reset_blink_timer()
{
    cursor.lit = true;
    if (blink_thread_ti)
        task_update_wakeup_timer_if_any(blink_thread_ti, BLINK_HALF_PERIOD);
}

void fb_move_cursor(u16 row, u16 col, int fg)
{
    if (row != cursor.row || col != cursor.col) {
        erase_block();
        cursor.row = row;
        cursor.col = col;
        fb_reset_blink_timer();
    }

    if (fg >= 0)
        cursor.color = fg;
    draw_block();
}

void fb_enable_cursor()
{
    cursor.enabled = true;
    draw_block();
}

void fb_disable_cursor()
{
    cursor.enabled = false;
    erase_block();
}

void fb_cursor_note_drawing(u32 row, u32 col, u32 count)
{
    if (row == cursor.row && cursor.col - col < count)
        cursor.drawn = false;
    fb_reset_blink_timer();
}

void fb_init_cursor()
{
    under_cursor_buf = kalloc_array<u32>(font.width * font.height);
    if (!under_cursor_buf)
        printk("WARNING: fb_console: unable to allocate under_cursor_buf!\n");
}

static void blink_once()
{
    irq_guard no_irqs;
    if (!cursor.enabled)
        return;

    cursor.lit = !cursor.lit;
    if (cursor.lit)
        draw_block();
    else
        erase_block();
}

static void fb_blink_thread(void *)
{
    for (;;) {
        blink_once();
        kernel_sleep(BLINK_HALF_PERIOD);
    }
}

void fb_start_blink_thread()
{
    preempt_guard no_preempt;

    const int tid = kthread_create(fb_blink_thread, 0, nullptr);
    if (tid < 0) {
        printk("WARNING: unable to create the fb_blink_thread\n");
        return;
    }

    blink_thread_ti = get_task(tid);
    ASSERT(blink_thread_ti);
}
