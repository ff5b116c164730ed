// The output filter of a video tty: character sets, control characters and ESC sequences, in the
// manner of the Linux console. The sequences that start with ESC [ are in csi.cpp.

#include <zomek/modules/console.h>

#include "console_int.h"
#include "vterm.h"

#include <zomek/common/string.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc.h>

constexpr u8 ASCII_SO = 0x0e;
constexpr u8 ASCII_SI = 0x0f;
constexpr u8 ASCII_ESC = 0x1b;
constexpr u8 ASCII_DEL = 0x7f;
constexpr u8 C1_CSI = 0x9b; // ESC [ in one byte

static constexpr trans_table tty_default_trans_table = [] {
    trans_table table;
    for (int c = 0; c < 256; c++)
        table[c] = c >= ' ' && c <= '~' ? c : NO_GLYPH;
    return table;
}();

// The DEC special graphics that code page 437 has.
static constexpr trans_table tty_gfx_trans_table = [] {
    // clang-format off
    constexpr u8 pairs[][2] = {
        {'+', 0x1a}, {',', 0x1b}, {'-', 0x18}, {'.', 0x19},              // arrows
        {'0', 0xdb}, {'a', 0xb1}, {'h', 0xb0}, {' ', ' '},               // blocks
        {'`', 0x04}, {'f', 0xf8}, {'g', 0xf1}, {'~', 0x07},              // symbols
        {'j', 0xd9}, {'k', 0xbf}, {'l', 0xda}, {'m', 0xc0},              // corners
        {'t', 0xc3}, {'u', 0xb4}, {'v', 0xc1}, {'w', 0xc2}, {'n', 0xc5}, // junctions
        {'q', 0xc4}, {'x', 0xb3},                                        // lines
    };
    // clang-format on
    trans_table table;
    table.fill(NO_GLYPH);
    for (auto [c, glyph] : pairs)
        table[c] = glyph;
    return table;
}();

// Each of the handlers and states below returns whether *io.c is to be shown.

static bool keep(const filter_io &)
{
    return true;
}

static bool ignore(const filter_io &)
{
    return false;
}

template <term_action_type Type, int... Args>
static bool act(const filter_io &io)
{
    *io.action = make_term_action(Type, Args...);
    return false;
}

template <u8 Set>
static bool shift_to(const filter_io &io)
{
    io.cd->c_set = Set;
    return false;
}

template <filter_fn State>
static bool enter(const filter_io &io)
{
    io.cd->state = State;
    return false;
}

static bool begin_csi(const filter_io &io)
{
    io.cd->csi = {};
    return enter<tty_state_esc2_csi>(io);
}

static bool raw_lf(const filter_io &io)
{
    *io.c = '\n';
    return true;
}

static bool lf(const filter_io &io)
{
    if ((io.t->c_term.c_oflag & (OPOST | ONLCR)) != (OPOST | ONLCR))
        return raw_lf(io);

    *io.action = make_term_write(term_action_direct_write, "\n\r", 2, *io.color);
    return false;
}

static bool reverse_index(const filter_io &io)
{
    if (vterm_get_curr_row(io.t->term) > 0)
        return act<term_action_move_cur_rel, -1, 0>(io);
    return act<term_action_non_buf_scroll, 1, term_scroll_down>(io);
}

static bool full_reset(const filter_io &io)
{
    tty *t = io.t;
    tty_inbuf_reset(t);
    tty_restore_kd_text_mode(t);
    *io.color = t->curr_color = DEFAULT_COLOR;
    reset_console_data(t);
    tty_reset_termios(t);
    return act<term_action_reset>(io);
}

template <int Set>
static bool tty_state_designate(const filter_io &io)
{
    if (*io.c == '0')
        io.cd->c_sets_tables[Set] = &tty_gfx_trans_table;
    else if (*io.c == 'B')
        io.cd->c_sets_tables[Set] = &tty_default_trans_table;
    return enter<tty_state_default>(io);
}

static bool tty_state_esc2_unknown(const filter_io &io)
{
    const bool is_final = *io.c >= '@' && *io.c <= '_';
    return is_final ? enter<tty_state_default>(io) : enter<tty_state_esc2_unknown>(io);
}

static bool tty_state_esc1(const filter_io &io)
{
    io.cd->state = tty_state_default;

    // clang-format off
    switch (*io.c) {
    case '(': return enter<tty_state_designate<0>>(io);
    case ')': return enter<tty_state_designate<1>>(io);
    case '[': return begin_csi(io);
    case 'D': return lf(io);
    case 'M': return reverse_index(io);
    case 'c': return full_reset(io);
    default:  return tty_state_esc2_unknown(io);
    }
    // clang-format on
}

bool tty_state_default(const filter_io &io)
{
    const s16 glyph = (*io.cd->c_sets_tables[io.cd->c_set])[*io.c];
    if (glyph != NO_GLYPH) {
        *io.c = glyph;
        return true;
    }

    if (const filter_fn handler = io.cd->def_state_funcs[*io.c])
        return handler(io);

    *io.c = '?';
    return true;
}

static bool tty_filter(u8 *c, u8 *color, term_action *a, void *ctx)
{
    tty *t = static_cast<tty *>(ctx);
    const filter_io io = {t, t->console_data, c, color, a};

    // Wherever a sequence has got to, an ESC abandons it and starts another.
    if (*c == ASCII_ESC && io.cd->state != tty_state_default)
        return enter<tty_state_esc1>(io);
    return io.cd->state(io);
}

struct control_char {
    u8 key;
    filter_fn handler;
};

static constexpr control_char fixed_controls[] = {
    {'\n', lf},
    {'\r', keep},
    {'\t', keep},
    {'\a', ignore},
    {'\f', raw_lf},
    {'\v', raw_lf},
    {'\b', act<term_action_move_cur_rel, 0, -1>},
    {ASCII_ESC, enter<tty_state_esc1>},
    {ASCII_SO, shift_to<1>},
    {ASCII_SI, shift_to<0>},
    {ASCII_DEL, ignore},
    {C1_CSI, begin_csi},
};

// By their slots in termios::c_cc. This is how the echo of these keys erases.
static constexpr control_char editing_controls[] = {
    {VERASE, act<term_action_del, term_del_prev_char>},
    {VWERASE, act<term_action_del, term_del_prev_word>},
    {VKILL, ignore},
};

void tty_update_default_state_tables(tty *t)
{
    if (!t->console_data)
        return;

    irq_guard no_irqs;
    filter_fn *table = t->console_data->def_state_funcs;
    bzero(table, 256 * sizeof(*table));

    for (auto [c, handler] : fixed_controls)
        table[c] = handler;
    for (auto [slot, handler] : editing_controls)
        if (const u8 c = t->c_term.c_cc[slot])
            table[c] = handler;
}

void tty_reset_filter_ctx(tty *t)
{
    if (!t->console_data)
        return;

    t->console_data->state = tty_state_default;
    t->tintf->set_filter(t->term, tty_filter, t);
}

void reset_console_data(tty *t)
{
    console_data *cd = t->console_data;
    if (!cd)
        return;

    cd->c_sets_tables[0] = &tty_default_trans_table;
    cd->c_sets_tables[1] = &tty_gfx_trans_table;
    cd->c_set = 0;
    cd->user_color = t->curr_color;
    cd->bold = cd->reverse = false;
}

console_data *alloc_console_data()
{
    auto *cd = kzalloc_obj<console_data>();
    if (cd && !(cd->def_state_funcs = kzalloc_array<filter_fn>(256))) {
        kfree_obj(cd);
        return nullptr;
    }
    return cd;
}

void free_console_data(console_data *cd)
{
    if (!cd)
        return;

    kfree_array(cd->def_state_funcs, 256);
    kfree_obj(cd);
}
