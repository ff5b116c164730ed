// The video terminal's work within the cursor's row: writing, erasing and shifting characters.

#include "vterm.h"

#include <zomek/common/string.h>

// Writes, erases and shifts characters in the cursor's row, noting the changed cells as damage.
// vterm_put_char handles LF, CR and TAB, and passes other bytes to vterm_put_glyph, which wraps
// late: the cursor rests past the last column until another glyph comes. A tab writes no cells
// when there is a map; it leaves a mark there, from which erase_previous knows to take back the
// whole jump. Backspace and word deletion stop at col_offset.
constexpr u32 TAB_SIZE = 8;

static void store_cell(vterm *t, u16 cell)
{
    // The column must be below `cols`; callers deal with a due wrap first.
    vterm_row(t, t->r)[t->c] = cell;
    vterm_damage_cells(t, t->r, t->c, t->c + 1);
}

static bool is_tab_end(const vterm *t, u32 col)
{
    // The map goes by screen row, not by ring row. Without it no cell is a tab's end, and erasing
    // goes cell by cell.
    return t->tabs && t->tabs[t->r * t->cols + col];
}

static void set_tab_end(vterm *t, u32 col, bool value)
{
    if (t->tabs)
        t->tabs[t->r * t->cols + col] = value;
}

static bool is_blank(const vterm *t, u32 col)
{
    return cell_glyph(vterm_row(t, t->r)[col]) == ' ';
}

void vterm_put_glyph(vterm *t, u8 glyph, u8 color)
{
    // With 80 columns, a glyph in column 79 leaves c at 80. The next one starts a new line, which
    // may scroll, so a full last row does not scroll by itself.
    if (t->c == t->cols) {
        t->c = 0;
        vterm_new_line(t);
    }

    // The marks do not scroll with the text, so this cell may have one from an earlier line.
    set_tab_end(t, t->c, false);
    store_cell(t, make_cell(glyph, color));
    t->c++;
}

static void put_tab(vterm *t, u8 color)
{
    // Without a map a jump could not be erased in one go, but a single blank can.
    if (!t->tabs) {
        if (t->c < t->cols - 1)
            vterm_put_glyph(t, ' ', color);
        return;
    }

    // From column 3 the jump goes to 8, from 8 to 16, and from 78 to 79, the last column. The mark
    // is put one cell to the left of the landing, at 7 in the first case.
    t->c = min<u32>(align_up<u32>(t->c + 1, TAB_SIZE), t->cols - 1);
    set_tab_end(t, t->c - 1, true);
}

void vterm_put_char(vterm *t, u8 ch, u8 color)
{
    if (ch == '\n')
        vterm_new_line(t);
    else if (ch == '\r')
        t->c = 0;
    else if (ch == '\t')
        put_tab(t, color);
    else
        vterm_put_glyph(t, ch, color);
}

static bool can_erase(const vterm *t)
{
    // Also guarantees that c is at least 1, so that c - 1 is a valid column.
    return t->c > t->col_offset;
}

static void erase_previous(vterm *t, u8 color)
{
    t->c--;
    if (!is_tab_end(t, t->c))
        return store_cell(t, make_cell(' ', color));

    set_tab_end(t, t->c, false);
    // Walks back over the blanks that the tab skipped. For text that ends in column 2 and a tab
    // from 3 to 8, c is now 7 and goes down to 3, where the text stops it. Another tab's mark or
    // col_offset stops it too.
    for (u32 i = 0; i < TAB_SIZE; i++) {
        if (!can_erase(t) || is_tab_end(t, t->c - 1) || !is_blank(t, t->c - 1))
            break;
        t->c--;
    }
}

void vterm_backspace(vterm *t)
{
    if (can_erase(t))
        erase_previous(t, vterm_cursor_color(t));
}

void vterm_delete_last_word(vterm *t)
{
    // Read before the cursor moves, so that all erased cells get the same color. Trailing blanks
    // go first, then the word before them.
    const u8 color = vterm_cursor_color(t);
    while (can_erase(t) && is_blank(t, t->c - 1))
        erase_previous(t, color);
    while (can_erase(t) && !is_blank(t, t->c - 1))
        erase_previous(t, color);
}

static void blank_keeping_colors(u16 *cells, u32 n)
{
    for (u32 i = 0; i < n; i++)
        cells[i] = make_cell(' ', cell_color(cells[i]));
}

void vterm_insert_chars(vterm *t, u32 n)
{
    // When a wrap is due, c equals `cols`: `left` and n are then 0, and nothing is moved or
    // damaged.
    u16 *at = vterm_row(t, t->r) + t->c;
    const u32 left = t->cols - t->c;
    n = min(n, left);

    // The ranges may overlap, hence memmove. With 80 columns, the cursor at 70 and n = 3, seven
    // cells move to 73, the last three are lost, and 70 to 72 are blanked.
    memmove(at + n, at, (left - n) * sizeof(u16));
    blank_keeping_colors(at, n);
    vterm_damage_cells(t, t->r, t->c, t->cols);
}

void vterm_delete_chars(vterm *t, u32 n)
{
    u16 *at = vterm_row(t, t->r) + t->c;
    const u32 left = t->cols - t->c;
    n = min(n, left);

    // With the cursor at 70 and n = 3, cells 73 to 79 move to 70, and 77 to 79 are blanked.
    memmove(at, at + n, (left - n) * sizeof(u16));
    blank_keeping_colors(at + left - n, n);
    vterm_damage_cells(t, t->r, t->c, t->cols);
}

void vterm_erase_chars(vterm *t, u32 n)
{
    n = min<u32>(n, t->cols - t->c);
    blank_keeping_colors(vterm_row(t, t->r) + t->c, n);
    vterm_damage_cells(t, t->r, t->c, t->c + n);
}

// Erasing up to the cursor spares the cell under it.
void vterm_erase_in_line(vterm *t, int mode)
{
    if (mode > term_erase_all)
        return;

    // With the cursor at 10 of 80 columns, erasing from it blanks 10 to 79, and erasing up to it
    // blanks 0 to 9. The cells get the default color, not their own as in vterm_erase_chars.
    const u32 from = mode == term_erase_from_cursor ? t->c : 0;
    const u32 to = mode == term_erase_to_cursor ? t->c : t->cols;
    memset16(vterm_row(t, t->r) + from, BLANK_CELL, to - from);
    vterm_damage_cells(t, t->r, from, to);
}
