// The VGA's 80x25 text screen as the back end of a video terminal. Its memory holds cells in the
// terminal's own format, and the hardware draws the cursor.

#include <zomek/modules/console.h>

#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/ports.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/term.h>

constexpr ulong VIDEO_PADDR = 0xb8000;
constexpr ulong VIDEO_ADDR = BASE_VA + VIDEO_PADDR;
constexpr u16 VIDEO_ROWS = 25;
constexpr u16 VIDEO_COLS = 80;

constexpr u16 CRTC_INDEX_PORT = 0x3d4;
constexpr u16 CRTC_DATA_PORT = 0x3d5;

enum crtc_register : u8 {
    CRTC_CURSOR_START = 0x0a,
    CRTC_CURSOR_END = 0x0b,
    CRTC_CURSOR_LOCATION_HIGH = 0x0e,
    CRTC_CURSOR_LOCATION_LOW = 0x0f,
};

constexpr u8 CURSOR_SCAN_LINE_MASK = 0x1f;
constexpr u8 CURSOR_START_HIDDEN = 1 << 5;
constexpr u8 LAST_SCAN_LINE = 15;

static void crtc_write(crtc_register reg, u8 value)
{
    outb(CRTC_INDEX_PORT, reg);
    outb(CRTC_DATA_PORT, value);
}

static void crtc_update(crtc_register reg, u8 mask, u8 value)
{
    outb(CRTC_INDEX_PORT, reg);
    outb(CRTC_DATA_PORT, (inb(CRTC_DATA_PORT) & ~mask) | value);
}

static u16 *video_row(u16 row)
{
    ASSERT(row < VIDEO_ROWS);
    return reinterpret_cast<u16 *>(VIDEO_ADDR) + row * VIDEO_COLS;
}

static void textmode_set_char_at(u16 row, u16 col, u16 cell)
{
    ASSERT(col < VIDEO_COLS);
    video_row(row)[col] = cell;
}

static void textmode_set_row(u16 row, const u16 *cells, bool)
{
    memcpy32(video_row(row), cells, VIDEO_COLS / 2);
}

static void textmode_clear_row(u16 row_num, u8 color)
{
    ASSERT(row_num < VIDEO_ROWS);
    memset16(video_row(row_num), make_cell(' ', color), VIDEO_COLS);
}

// The cursor takes the colour of its cell by itself.
static void textmode_move_cursor(u16 row, u16 col, int)
{
    const u16 location = row * VIDEO_COLS + col;
    crtc_write(CRTC_CURSOR_LOCATION_LOW, location & 0xff);
    crtc_write(CRTC_CURSOR_LOCATION_HIGH, location >> 8);
}

// A block of the cell's full height.
static void textmode_enable_cursor()
{
    crtc_update(CRTC_CURSOR_START, CURSOR_START_HIDDEN | CURSOR_SCAN_LINE_MASK, 0);
    crtc_update(CRTC_CURSOR_END, CURSOR_SCAN_LINE_MASK, LAST_SCAN_LINE);
}

static void textmode_disable_cursor()
{
    textmode_move_cursor(VIDEO_ROWS, VIDEO_COLS, -1);
}

static constinit const video_interface ega_text_mode_i = {
    .set_char_at = textmode_set_char_at,
    .set_row = textmode_set_row,
    .clear_row = textmode_clear_row,
    .move_cursor = textmode_move_cursor,
    .enable_cursor = textmode_enable_cursor,
    .disable_cursor = textmode_disable_cursor,
};

void init_textmode_console()
{
    page_directory *pdir = get_curr_pdir();
    if (pdir && !is_mapped(pdir, VIDEO_ADDR))
        if (map_page(pdir, VIDEO_ADDR, VIDEO_PADDR, PAGING_FL_RW) < 0)
            panic("textmode_console: unable to map VIDEO_ADDR in the virt space");

    init_first_video_term(&ega_text_mode_i, VIDEO_ROWS, VIDEO_COLS, TERM_DEFAULT_SCROLLBACK);
}
