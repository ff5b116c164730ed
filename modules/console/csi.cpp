// Control sequences: ESC [, numbers separated by semicolons, and a final byte that says what to do.
// In a sequence rows and columns count from 1, and a number that is left out is 0.

#include "console_int.h"
#include "vterm.h"

#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/snprintk.h>

constexpr int DEC_MODE_CURSOR = 25;
constexpr int DEC_MODE_ALT_SCREEN = 1049;

constexpr int DSR_STATUS = 5;
constexpr int DSR_CURSOR_POSITION = 6;

enum sgr_code {
    SGR_RESET = 0,
    SGR_BOLD = 1,
    SGR_REVERSE = 7,
    SGR_FG = 30, // and the seven after it, as for the other three ranges
    SGR_FG_DEFAULT = 39,
    SGR_BG = 40,
    SGR_BG_DEFAULT = 49,
    SGR_BRIGHT_FG = 90,
    SGR_BRIGHT_BG = 100,
};

static constexpr u8 fg_csi_to_vga[] = {
    COLOR_BLACK, COLOR_RED,     COLOR_GREEN, COLOR_YELLOW,
    COLOR_BLUE,  COLOR_MAGENTA, COLOR_CYAN,  COLOR_WHITE,
};

// False for a code that means nothing here.
static bool apply_sgr_code(console_data *cd, int code)
{
    const auto in_range = [code](int first) { return code >= first && code < first + 8; };
    u8 fg = color_fg(cd->user_color);
    u8 bg = color_bg(cd->user_color);

    if (code == SGR_RESET) {
        cd->bold = cd->reverse = false;
        fg = COLOR_WHITE;
        bg = COLOR_BLACK;
    } else if (code == SGR_BOLD) {
        cd->bold = true;
    } else if (code == SGR_REVERSE) {
        cd->reverse = true;
    } else if (in_range(SGR_FG) || in_range(SGR_BRIGHT_FG)) {
        fg = fg_csi_to_vga[code % 10] + (code >= SGR_BRIGHT_FG ? COLOR_BRIGHT : 0);
    } else if (in_range(SGR_BG) || in_range(SGR_BRIGHT_BG)) {
        bg = fg_csi_to_vga[code % 10] + (code >= SGR_BRIGHT_BG ? COLOR_BRIGHT : 0);
    } else if (code == SGR_FG_DEFAULT) {
        fg = COLOR_WHITE;
    } else if (code == SGR_BG_DEFAULT) {
        bg = COLOR_BLACK;
    } else {
        return false;
    }

    cd->user_color = make_color(fg, bg);
    return true;
}

static void select_graphic_rendition(const filter_io &io, const csi_sequence &seq)
{
    console_data *cd = io.cd;
    const u32 count = min<u32>(seq.separators + 1, csi_sequence::MAX_PARAMS);

    for (u32 i = 0; i < count; i++) {
        if (!apply_sgr_code(cd, seq.params[i]))
            continue;

        const u8 fg = color_fg(cd->user_color) | (cd->bold ? COLOR_BRIGHT : 0);
        const u8 bg = color_bg(cd->user_color);
        *io.color = io.t->curr_color = cd->reverse ? make_color(bg, fg) : make_color(fg, bg);
    }
}

static void reply(const filter_io &io, const char *text)
{
    // A reply is echoed, and suitable settings can make the echo a question again. An interrupt
    // handler may not wake the reader; it has only ended a program's sequence by accident.
    if (io.cd->replying || in_irq())
        return;

    io.cd->replying = true;
    tty_send_reply(io.t, text);
    io.cd->replying = false;
}

static void report_status(const filter_io &io, int what)
{
    if (what == DSR_STATUS) {
        reply(io, "\x1b[0n");
    } else if (what == DSR_CURSOR_POSITION) {
        char text[16];
        snprintk(text, sizeof(text), "\x1b[%u;%uR", vterm_get_curr_row(io.t->term) + 1,
                 vterm_get_curr_col(io.t->term) + 1);
        reply(io, text);
    }
}

static term_action private_mode_action(int mode, u8 final)
{
    if (final != 'h' && final != 'l')
        return {};
    if (mode == DEC_MODE_CURSOR)
        return make_term_action(term_action_enable_cursor, final == 'h');
    if (mode == DEC_MODE_ALT_SCREEN)
        return make_term_action(term_action_use_alt_buffer, final == 'h');
    return {};
}

// The sequences that are nothing but an action. The terminal keeps the cursor on the screen.
static term_action sequence_action(const filter_io &io, const csi_sequence &seq, u8 final)
{
    const int row = vterm_get_curr_row(io.t->term);
    const int col = vterm_get_curr_col(io.t->term);
    const int mode = seq.params[0];
    const int n = max(seq.params[0], 1);
    const int second = seq.params[1];
    const int bottom = second ? second - 1 : io.t->tparams.rows - 1;
    const auto act = make_term_action;

    // clang-format off
    switch (final) {
    case 'A':           return act(term_action_move_cur_rel, -n, 0);
    case 'B': case 'e': return act(term_action_move_cur_rel, n, 0);
    case 'C': case 'a': return act(term_action_move_cur_rel, 0, n);
    case 'D':           return act(term_action_move_cur_rel, 0, -n);
    case 'E':           return act(term_action_move_cur, row + n, 0);
    case 'F':           return act(term_action_move_cur, row - n, 0);
    case 'G': case '`': return act(term_action_move_cur, row, n - 1);
    case 'd':           return act(term_action_move_cur, n - 1, col);
    case 'H': case 'f': return act(term_action_move_cur, n - 1, second - 1);
    case 'u':           return act(term_action_move_cur, io.cd->saved_cur_row, io.cd->saved_cur_col);
    case 'J':           return act(term_action_del, term_del_erase_in_display, mode);
    case 'K':           return act(term_action_del, term_del_erase_in_line, mode);
    case '@':           return act(term_action_ins_blank_chars, n, 0);
    case 'P':           return act(term_action_del_chars_in_line, n, 0);
    case 'X':           return act(term_action_erase_chars_in_line, n, 0);
    case 'L':           return act(term_action_ins_blank_lines, n, 0);
    case 'M':           return act(term_action_delete_lines, n, 0);
    case 'S':           return act(term_action_non_buf_scroll, n, term_scroll_up);
    case 'T':           return act(term_action_non_buf_scroll, n, term_scroll_down);
    case 'r':           return act(term_action_set_scroll_region, n - 1, bottom);
    default:            return {};
    }
    // clang-format on
}

static void tty_filter_end_csi_seq(const filter_io &io, const csi_sequence &seq, u8 final)
{
    if (seq.is_private) {
        *io.action = private_mode_action(seq.params[0], final);
    } else if (final == 'm') {
        select_graphic_rendition(io, seq);
    } else if (final == 'c') {
        reply(io, "\x1b[?6c"); // "I am a VT102"
    } else if (final == 'n') {
        report_status(io, seq.params[0]);
    } else if (final == 's') {
        io.cd->saved_cur_row = vterm_get_curr_row(io.t->term);
        io.cd->saved_cur_col = vterm_get_curr_col(io.t->term);
    } else {
        *io.action = sequence_action(io, seq, final);
    }
}

static void add_param_byte(csi_sequence &seq, u8 c)
{
    if (c == '?' && seq.pbc == 0)
        seq.is_private = true;
    else if (c > '9')
        seq.separators++;
    else if (seq.separators < csi_sequence::MAX_PARAMS)
        seq.params[seq.separators] = min(seq.params[seq.separators] * 10 + c - '0', TERM_MAX_ARG);
    seq.pbc++;
}

bool tty_state_esc2_csi(const filter_io &io)
{
    csi_sequence &seq = io.cd->csi;
    const u8 c = *io.c;

    if (c >= '0' && c <= '?' && seq.pbc < csi_sequence::MAX_BYTES) {
        add_param_byte(seq, c);
    } else if (c >= ' ' && c <= '/' && seq.ibc < csi_sequence::MAX_BYTES) {
        seq.ibc++;
    } else {
        // Any byte but a final one abandons the sequence. The state changes first, because the
        // echo of a reply comes through the filter before this returns.
        io.cd->state = tty_state_default;
        if (c >= '@' && c <= '~')
            tty_filter_end_csi_seq(io, seq, c);
    }
    return false;
}
