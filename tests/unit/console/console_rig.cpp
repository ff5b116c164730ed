/*
 * Runs the kernel's terminal code on the host, over a screen that records and among stubs for the
 * rest of the kernel. Written text goes through tty_write_int() into the terminal, whose drawing
 * lands in screen.cells by way of the video_interface below. Several stubs abort when called in a
 * context they forbid, and some run a test's hook where another thread could step in. The state is
 * global and a new rig resets it, so hooks and limits have to be set after the rig is made.
 */
#include "console_rig.h"

#include <zomek/kernel/arch/fpu.h>
#include <zomek/kernel/arch/interrupt_flag.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/signal.h>
#include <zomek/modules/console.h>

#include <algorithm>
#include <cstring>
#include <utility>

recorded_screen screen;
host_state host;

// Empties the hook before calling it, so that one which draws or locks in turn does not start
// itself again. It may also set a new hook for later.
static void run_once(std::function<void()> &hook)
{
    if (auto fn = std::exchange(hook, nullptr))
        fn();
}

// The back end

static u16 *drawing_at(int row, int col)
{
    // True while the interrupt hook runs, so that a hook which makes the terminal draw in the
    // middle of another drawing aborts.
    static bool drawing;
    ASSERT(!drawing && !is_preemption_enabled());
    ASSERT(row < screen.rows && col < screen.cols);

    drawing = true;
    run_once(screen.interrupt);
    drawing = false;
    return &screen.cells[row * screen.cols + col];
}

constexpr video_interface recording_vi = {
    .set_char_at = [](u16 row, u16 col, u16 cell) { *drawing_at(row, col) = cell; },
    .set_row =
        [](u16 row, const u16 *cells, bool fpu_allowed) {
            ASSERT(!fpu_allowed || in_fpu_context);
            std::copy_n(cells, screen.cols, drawing_at(row, 0));
            screen.rows_drawn++;
        },
    .clear_row =
        [](u16 row, u8 color) {
            std::fill_n(drawing_at(row, 0), screen.cols, make_cell(' ', color));
            screen.rows_drawn++;
        },
    .move_cursor =
        [](u16 row, u16 col, int) {
            // Called for its checks and the hook alone. A column equal to cols aborts, so the
            // terminal has to clamp it first.
            drawing_at(row, col);
            screen.cursor_row = row;
            screen.cursor_col = col;
        },
    .enable_cursor = [] { screen.cursor_visible = true; },
    .disable_cursor = [] { screen.cursor_visible = false; },
    .disable_static_elems_refresh = [] { screen.banner_refreshing = false; },
    .enable_static_elems_refresh = [] { screen.banner_refreshing = true; },
};

constexpr video_interface scrolling_vi = [] {
    video_interface vi = recording_vi;
    vi.scroll_one_line_up = [] {
        // The last row keeps its old cells: with 4 rows of 10, cells 10 to 39 move to 0 to 29, and
        // row 3 is left for the terminal to redraw.
        std::copy(screen.cells.begin() + screen.cols, screen.cells.end(), drawing_at(0, 0));
    };
    return vi;
}();

std::string recorded_screen::text() const
{
    std::string all;
    for (int row = 0; row < rows; row++) {
        std::string line;
        for (int col = 0; col < cols; col++)
            line += char(cell_glyph(at(row, col)));
        // On a blank line npos + 1 wraps to 0, and the whole line is erased.
        all += line.erase(line.find_last_not_of(' ') + 1) + '|';
    }
    const size_t last_text = all.find_last_not_of('|');
    // The 2 takes in the last character and its bar: "ab||c||" has its last text at 4 and becomes
    // "ab||c|".
    return last_text == all.npos ? "" : all.substr(0, last_text + 2);
}

// The rig

console_rig::console_rig(int rows, int cols, int history, const video_interface *vi)
{
    screen = {.rows = rows, .cols = cols, .cells = std::vector<u16>(rows * cols)};
    // The count of live blocks is carried over, as blocks from before may still be freed; the
    // limit, signals and hooks start anew.
    host = {.live_allocations = host.live_allocations};

    t.tintf = __curr_term_intf = video_term_intf;
    t.term = __curr_term = t.tintf->alloc();
    vt = static_cast<vterm *>(t.term);
    ASSERT(t.tintf->video_term_init(t.term, vi, rows, cols, history) == 0);
    t.tintf->restart_output(t.term);
    t.tintf->get_params(t.term, &t.tparams);

    t.console_data = alloc_console_data();
    t.input_buf = input_buf_;
    t.ctrl_handlers = ctrl_handlers_;
    t.curr_color = DEFAULT_COLOR;
    t.fg_pgid = 1;
    tty_input_init(&t);
    reset_console_data(&t);
    tty_reset_termios(&t);
    tty_reset_filter_ctx(&t);
    __curr_tty = &t;
}

console_rig::~console_rig()
{
    free_console_data(t.console_data);
    t.tintf->dispose(t.term);
    t.tintf->free(t.term);
}

void console_rig::write(std::string_view text)
{
    tty_write_int(&t, text.data(), text.size());
}

void console_rig::write_from_interrupt(std::string_view text)
{
    // Drawing needs preemption off, and with it off any kmutex_lock() on the way aborts.
    preempt_guard no_preempt;
    __in_irq_count++;
    write(text);
    __in_irq_count--;
}

void console_rig::type(std::string_view keys)
{
    for (char c : keys)
        tty_send_keyevent(&t, make_key_event(0, c), false);
}

std::string console_rig::take_input()
{
    std::string input;
    while (!tty_inbuf_is_empty(&t))
        input += char(tty_inbuf_read_elem(&t));
    // Reading the buffer empty must also have uncounted each line end in it.
    ASSERT(t.end_line_delim_count == 0);
    return input;
}

void console_rig::change_termios(const std::function<void(termios &)> &change)
{
    termios tio = t.c_term;
    change(tio);
    tty_set_termios(&t, tio);
}

bool console_rig::screen_is_current() const
{
    for (int row = 0; row < screen.rows; row++)
        if (!std::equal(vterm_row(vt, row), vterm_row(vt, row) + screen.cols,
                        &screen.cells[row * screen.cols]))
            return false;

    // No cursor may show while it is disabled or the view is scrolled back into the history.
    if (!vt->cursor_enabled || vt->scroll != vt->max_scroll)
        return !screen.cursor_visible;
    // After the last column is filled, vt->c may stand one past it: with 10 columns, 10 is
    // expected on the screen as 9.
    return screen.cursor_visible && screen.cursor_row == vt->r &&
           screen.cursor_col == std::min<int>(vt->c, screen.cols - 1);
}

// The rest of the kernel

bool __in_panic;
int __in_irq_count;
bool in_fpu_context;
bool kopt_big_scroll_buf;
tty *__curr_tty;

ssize_t tty_write_int(tty *t, const char *buf, size_t len)
{
    t->tintf->write(t->term, buf, len, t->curr_color);
    return len;
}

tty *get_curr_process_tty()
{
    return __curr_tty;
}

int send_signal_to_group(int, int sig)
{
    host.signals.push_back(sig);
    return 0;
}

void fpu_context_begin()
{
    // Aborts on a second begin without an end, and in an interrupt.
    ASSERT(!std::exchange(in_fpu_context, true) && !in_irq());
}

void fpu_context_end()
{
    in_fpu_context = false;
}

void kmutex_init(kmutex *, u32) {}
void kmutex_destroy(kmutex *) {}
void kmutex_unlock(kmutex *) {}
void kcond_init(kcond *) {}

void kmutex_lock(kmutex *)
{
    ASSERT(is_preemption_enabled() && are_interrupts_enabled());
    // Stands for what others do before the lock is granted. Nothing is really held, so the hook
    // can take the same mutex.
    run_once(host.meanwhile);
}

void kcond_signal_all(kcond *c)
{
    ASSERT(!in_irq());
    host.reader_wakeups += c == &__curr_tty->input_cond;
}

bool kcond_wait(kcond *, const preempt_guard &, u32)
{
    // Without a hook nothing could ever end this wait.
    ASSERT(host.meanwhile);
    run_once(host.meanwhile);
    return true;
}

// A wait in which nothing happens is ended by a signal.
int kcond_wait_interruptible(kcond *, const preempt_guard &, u32)
{
    const int wakeups = host.reader_wakeups;
    run_once(host.meanwhile);
    // Only a hook that signals the current tty's input_cond counts as a wakeup.
    return host.reader_wakeups > wakeups ? 0 : -EINTR;
}

bool is_kmalloc_initialized()
{
    return true;
}

void *kzmalloc(size_t size)
{
    // A limit of 2 lets two allocations succeed and fails the third. The default of -1 only moves
    // further from 0.
    if (host.allocations_left == 0)
        return nullptr;

    host.allocations_left--;
    host.live_allocations++;
    return calloc(1, size);
}

void *general_kmalloc(size_t *size, u32)
{
    void *block = kzmalloc(*size);
    // Filled with a pattern, so that code which counts on zeroed memory here is noticed.
    return block ? memset(block, 0xa5, *size) : nullptr;
}

void general_kfree(void *ptr, size_t *, u32)
{
    host.live_allocations -= ptr != nullptr;
    free(ptr);
}
