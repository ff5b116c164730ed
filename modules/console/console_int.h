// The output filter's state. It changes inside the steps of the tty's terminal (see vterm.h).

#pragma once

#include <zomek/kernel/term_aux.h>
#include <zomek/kernel/tty.h>

#include <array>

// The glyph that stands for each byte, or NO_GLYPH.
using trans_table = std::array<s16, 256>;
constexpr s16 NO_GLYPH = -1;

// A control sequence, ESC [ parameters intermediates final, as far as it has arrived.
struct csi_sequence {
    static constexpr u32 MAX_PARAMS = 16;
    static constexpr u32 MAX_BYTES = 64; // of parameters, and of intermediates

    int params[MAX_PARAMS]; // 0 when left out; at most TERM_MAX_ARG
    u8 separators;
    u8 pbc;          // parameter bytes so far
    u8 ibc;          // intermediate bytes so far
    bool is_private; // the parameters began with '?'
};

// The byte that a state of the filter is looking at, with what it may change besides.
struct filter_io {
    tty *t;
    console_data *cd;
    u8 *c;
    u8 *color;
    term_action *action;
};

// A state of the parser, or what one control character does. True shows *io.c.
using filter_fn = bool (*)(const filter_io &io);

struct console_data {
    filter_fn state;
    csi_sequence csi;
    filter_fn *def_state_funcs; // for each byte, what it does when it has no glyph

    const trans_table *c_sets_tables[2]; // G0 and G1
    u8 c_set;                            // the one in use

    u8 user_color; // as last chosen, before the two below apply
    bool bold;
    bool reverse;

    u16 saved_cur_row;
    u16 saved_cur_col;
    bool replying;
};

// console.cpp
bool tty_state_default(const filter_io &io);

// csi.cpp
bool tty_state_esc2_csi(const filter_io &io);
