// The panel's frame, its main loop, and the sub-commands that lead into this module.

#include <zomek/common/scope_exit.h>
#include <zomek/common/string.h>
#include <zomek/kernel/fs/devfs.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/tty.h>
#include <zomek/kernel/zomek_cmd.h>

#include "dp.h"
#include "dp_input.h"

// Runs a full-screen panel, made of registered screens, on the terminal of the current process.
// dp_common_entry claims the panel, opens the terminal for input and sets raw mode; dp_enter then
// computes the layout and prepares the screens, and dp_exit restores the display. In between,
// run_panel feeds keys to dp_main_body, which offers each to the panel and then to the shown
// screen, and redraws the whole picture when asked. Screens write in coordinates that ignore
// scrolling: put_content shifts the rows, drops those outside the frame and notes how far the
// content reaches.
static constexpr int DP_H = 23;
static constexpr int DP_W = 76;
// The distance from the first visible row of content to the last, so 19 rows fit: they run from
// dp_start_row + 3 to dp_end_row - 2, which is dp_start_row + 21.
static constexpr int dp_screen_rows = 18;

int dp_rows, dp_cols;
// dp_end_row is the row after the frame; the bottom border is at dp_end_row - 1.
int dp_start_row, dp_start_col, dp_end_row;
int dp_screen_start_row;
bool ui_need_update;
// Shown once, at the next redraw, and then reset to null. The text has to stay valid until then.
const char *modal_msg;

static constinit list dp_screens_list = empty_list(dp_screens_list); // by index
static dp_screen *dp_ctx;                                            // the one that is shown
// Set while an alert is on the screen: the next key just dismisses it.
static bool skip_next_keypress;
// The layout, the shown screen and the input handle are globals, so one panel at a time may run.
static bool dp_running;

static auto all_screens()
{
    return list_of<&dp_screen::node>(dp_screens_list);
}

void dp_register_screen(dp_screen *screen)
{
    for (dp_screen &other : all_screens()) {
        // The list is sorted, so an equal index is met before a larger one, and the early return
        // below cannot hide a conflict.
        if (other.index == screen->index)
            panic("[debugpanel] Index conflict while registering %s at %d", screen->label,
                  screen->index);

        if (other.index > screen->index) {
            list_add_before(&other.node, &screen->node);
            return;
        }
    }
    list_add_tail(&dp_screens_list, &screen->node);
}

static void put_content(int row, int col, const char *text)
{
    const int content_row = row - dp_screen_start_row;
    // Counts rows that are scrolled out of sight too; otherwise the panel would not know that
    // there is more to scroll to.
    dp_ctx->row_max = max(dp_ctx->row_max, content_row);

    // With row_off at 3, content rows 3 to 21 are visible. A column of 0 stands for the left edge
    // of the content.
    if (content_row >= dp_ctx->row_off && row - dp_ctx->row_off <= dp_end_row - 2) {
        dp_move_cursor(row - dp_ctx->row_off, col ? col : dp_start_col + 2);
        dp_write_raw("%s", text);
    }
}

static void format_content(int row, int col, const char *fmt, va_list args)
{
    // Longer text is cut to this size, and color sequences count towards it.
    char text[DP_WRITE_SIZE];
    vsnprintk(text, sizeof(text), fmt, args);
    put_content(row, col, text);
}

void dp_write(int row, int col, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format_content(row, col, fmt, args);
    va_end(args);
}

void dp_lines::add(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The row advances even if the line is out of sight, so each line keeps its place while the
    // content scrolls.
    format_content(row++, col, fmt, args);
    va_end(args);
}

void dp_draw_rect(const char *label, const char *color, int row, int col, int h, int w)
{
    dp_trace_rect(put_content, row, col, h, w);
    // Comes after the rectangle, because the label replaces a part of its top border.
    dp_write(row, col + 2, "%s[ %s ]" RESET_ATTRS, color, label);
}

static void dp_show_modal_msg(const char *msg)
{
    static constexpr char hint[] = "Press ANY key to continue";
    static constexpr int max_line_len = 70;

    const int msg_len = strlen(msg);
    ASSERT(msg_len <= max_line_len);

    // Written as content, so it is moved down by as much as the content has scrolled up.
    const int w = max<int>(msg_len, strlen(hint)) + 2;
    const int row = dp_start_row + 9 + dp_ctx->row_off;
    const int col = dp_cols / 2 - w / 2;
    // The alert is written as content and could raise row_max, which would let the user scroll
    // further than the screen's own text. The old value is put back at the end.
    const int row_max = dp_ctx->row_max;

    // Blanks the inside of the box, three rows of w spaces, so that the screen's text does not
    // show through.
    for (int i = 0; i < 3; i++)
        dp_write(row + i, col, "%*s", w, "");

    dp_draw_rect("Alert", BR_RED, row - 1, col - 1, 5, w + 2);
    dp_write(row, col, " %s", msg);
    dp_write(row + 2, dp_cols / 2 - strlen(hint) / 2, BR_YELLOW "%s" RESET_ATTRS, hint);
    dp_ctx->row_max = row_max;
}

static void redraw_screen()
{
    dp_clear();
    dp_move_cursor(dp_start_row + 1, dp_start_col + 2);
    for (const dp_screen &screen : all_screens())
        dp_write_raw(&screen == dp_ctx ? BR_WHITE "%d" REVERSE "[%s]" RESET_ATTRS " "
                                       : "%d[%s]" RESET_ATTRS " ",
                     screen.index + 1, screen.label);
    dp_write_raw("q[Quit]" RESET_ATTRS " ");

    if (dp_ctx->draw_func)
        dp_ctx->draw_func();

    // Drawn after the content, so the border wins where the two overlap.
    dp_draw_rect_raw(dp_start_row, dp_start_col, DP_H, DP_W);
    dp_move_cursor(dp_start_row, dp_start_col + 2);
    dp_write_raw(BR_YELLOW "[ ZomekDebugPanel ]" RESET_ATTRS);

    char position[48];
    // Needs the row_max that draw_func has just brought up to date. With row_off at 0 and row_max
    // at 40 it reads "rows 01 - 19 of 41". The length then places the text so that it ends right
    // before the corner.
    const int len =
        snprintk(position, sizeof(position), "[rows %02d - %02d of %02d]", dp_ctx->row_off + 1,
                 min(dp_ctx->row_off + dp_screen_rows, dp_ctx->row_max) + 1, dp_ctx->row_max + 1);
    dp_move_cursor(dp_end_row - 1, dp_start_col + DP_W - 1 - len);
    dp_write_raw(BR_RED "%s" RESET_ATTRS, position);

    dp_move_cursor(dp_rows, 1);
    // Cleared after the drawing, so a draw_func that sets the flag does not cause another redraw.
    ui_need_update = false;
}

static void handle_panel_key(key_event ke)
{
    for (dp_screen &screen : all_screens()) {
        // Index 0 answers to key 1. The key of the screen already shown does nothing here and is
        // passed on to that screen.
        if (ke.print_char == '1' + screen.index && &screen != dp_ctx) {
            dp_ctx = &screen;
            ui_need_update = true;
        }
    }

    // Moves by one row, and stops when the last row is visible: with row_max at 40, row_off ends
    // at 22.
    if (ke.key == KEY_PAGE_DOWN && dp_ctx->row_off + dp_screen_rows < dp_ctx->row_max) {
        dp_ctx->row_off++;
        ui_need_update = true;
    } else if (ke.key == KEY_PAGE_UP && dp_ctx->row_off > 0) {
        dp_ctx->row_off--;
        ui_need_update = true;
    }
}

// Acts on one key and redraws what has changed. True when a screen or an alert took the key.
static bool dp_main_body(const tty *t, key_event ke)
{
    // The key that dismisses an alert counts as consumed, so q closes the alert and not the panel.
    bool consumed = skip_next_keypress;

    if (skip_next_keypress) {
        skip_next_keypress = false;
        ui_need_update = true;
    } else {
        handle_panel_key(ke);
        // A key that the panel acted on is not offered to the screen. Nor is the empty key of the
        // first round, as run_panel has already asked for a redraw.
        if (!ui_need_update && dp_ctx->on_keypress)
            consumed = dp_ctx->on_keypress(ke) != kb_handler_nak;
    }

    if (!ui_need_update && !modal_msg)
        return consumed;

    // A video terminal shows the finished picture only.
    const bool video = !dp_is_serial_term();
    // While paused, the cells change but the back end draws nothing. Pauses are counted, so this
    // one needs its restart_output below.
    if (video)
        t->tintf->pause_output(t->term);

    redraw_screen();
    // Follows the redraw, so that the alert lies on top of the screen's content.
    if (modal_msg) {
        dp_show_modal_msg(modal_msg);
        modal_msg = nullptr;
        skip_next_keypress = true;
    }

    if (video)
        t->tintf->restart_output(t->term);
    return consumed;
}

static void run_panel(const tty *t)
{
    ui_need_update = true;
    skip_next_keypress = false;

    // The first round has an empty key and serves to draw the panel. After that, q quits unless a
    // screen or an alert consumed it, whereas a failed read or Ctrl+C ends the loop without
    // another round.
    for (key_event ke = {}; dp_main_body(t, ke) || ke.print_char != 'q';)
        if (dp_read_ke_from_tty(&ke) || ke.print_char == DP_KEY_CTRL_C)
            break;
}

static void dp_enter()
{
    term_params params;
    process_term_read_info(&params);
    dp_rows = params.rows;
    dp_cols = params.cols;
    // Centers the frame, counting from 1. On 25 rows of 80 columns it starts at row 2 and column
    // 3, dp_end_row is 25, and the content starts at row 5.
    dp_start_row = (dp_rows - DP_H) / 2 + 1;
    dp_start_col = (dp_cols - DP_W) / 2 + 1;
    dp_end_row = dp_start_row + DP_H;
    dp_screen_start_row = dp_start_row + 3;

    dp_set_cursor_enabled(false);
    // Keeps the text that was on the screen, for dp_exit to bring back. A serial terminal is just
    // cleared on leaving.
    if (!dp_is_serial_term())
        dp_switch_to_alt_buffer();

    dp_ctx = all_screens().first();
    // Runs after the layout is set, so on_dp_enter can rely on it. Each screen starts unscrolled.
    for (dp_screen &screen : all_screens()) {
        screen.row_off = screen.row_max = 0;
        if (screen.on_dp_enter)
            screen.on_dp_enter();
    }
}

static void dp_exit()
{
    for (dp_screen &screen : all_screens())
        if (screen.on_dp_exit)
            screen.on_dp_exit();

    if (dp_is_serial_term()) {
        dp_clear();
        dp_write_raw("\n");
    } else {
        dp_switch_to_default_buffer();
    }
    dp_set_cursor_enabled(true);
}

static tty *get_tty_or_complain()
{
    tty *t = get_curr_process_tty();
    if (!t)
        printk("ERROR: debugpanel: the current process has no attached TTY\n");
    return t;
}

static int dp_common_entry(bool direct_tracing)
{
    tty *t = get_tty_or_complain();
    if (!t)
        return -ENOTTY;

    // Tests and claims in one operation, so of two callers one gets -EBUSY, before it can touch
    // the shared input handle.
    if (atomic_exchange(&dp_running, true))
        return -EBUSY;
    // Created after the claim, so that a refused caller does not release someone else's. It covers
    // each return below.
    scope_exit release{[] { atomic_store(&dp_running, false); }};

    if (int rc = devfs_kernel_create_handle_for(t->devfile, &dp_input_handle)) {
        printk("ERROR: debugpanel: cannot open process's TTY\n");
        return rc;
    }

    // Raw mode comes first, so that no key typed at the panel is taken as part of a line.
    tty_set_raw_mode(t);
    dp_set_input_blocking(false);
    dp_enter();

    if (direct_tracing)
        dp_tracing_screen();
    else
        run_panel(t);

    tty_reset_termios(t);
    dp_exit();
    devfs_kernel_destory_handle(dp_input_handle);
    return 0;
}

static int dp_default_entry(ulong, ulong, ulong, ulong)
{
    return dp_common_entry(false);
}

static int dp_direct_tracing_mode_entry(ulong, ulong, ulong, ulong)
{
    return dp_common_entry(true);
}

static int dp_ps_tool(ulong, ulong, ulong, ulong)
{
    // Just checks that there is a terminal. The list is printed as plain output, so it needs
    // neither raw mode nor the claim on the panel.
    if (!get_tty_or_complain())
        return -ENOTTY;

    dp_dump_task_list(false);
    dp_write_raw("\r\n");
    return 0;
}

static void dp_init()
{
    register_zomek_cmd(ZOMEK_CMD_DEBUG_PANEL, dp_default_entry);
    register_zomek_cmd(ZOMEK_CMD_PS_TOOL, dp_ps_tool);
    register_zomek_cmd(ZOMEK_CMD_DEBUGGER_TOOL, dp_mini_debugger_tool);
    register_zomek_cmd(ZOMEK_CMD_TRACING_TOOL, dp_direct_tracing_mode_entry);

    // Runs once, at module start, for the screens registered by then; on_dp_enter, in contrast,
    // runs each time the panel opens.
    for (dp_screen &screen : all_screens())
        if (screen.first_setup)
            screen.first_setup();
}

static const module dp_module = {.name = "debugpanel", .priority = 1000, .init = dp_init};
REGISTER_MODULE(dp_module)
