// From a terminal's bytes back to keys, and a line editor on top of that.

#include <zomek/common/string.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/signal.h>
#include <zomek/kernel/timer.h>

#include "dp_input.h"
#include "termutil.h"

// Turns the bytes of dp_input_handle into key events, and key events into an edited line.
// dp_read_ke_from_tty() gathers bytes until is_complete() accepts them or a pause ends the
// sequence, and then decodes them. line_editor changes the caller's buffer and the screen
// together, so line_pos must match the terminal's cursor after each step. The handle has to be set
// before anything here is called. Read errors, -EINTR among them, are passed up to the caller.
static constexpr u32 POLL_TICKS = 10;
static constexpr int MAX_LINE_LEN = 71;

fs_handle *dp_input_handle;

void dp_set_input_blocking(bool blocking)
{
    // The flags are read, changed and written back, and a task switch in between could lose
    // another change to them.
    preempt_guard no_preempt;
    if (blocking)
        dp_input_handle->fl_flags &= ~O_NONBLOCK;
    else
        dp_input_handle->fl_flags |= O_NONBLOCK;
}

int dp_read_byte(char *c)
{
    return pending_signals() ? -EINTR : vfs_read(dp_input_handle, c, 1);
}

// Only a pause tells the Escape key from the start of a sequence, so there one poll is the limit.
static int read_single_byte(char *c, bool in_sequence)
{
    for (bool waited = false;; waited = true) {
        const int rc = dp_read_byte(c);
        if (rc != -EAGAIN)
            return rc;
        // The 0 makes dp_read_ke_from_tty() decode what it has, which is how a lone ESC becomes
        // the Escape key. For the first byte of a key the polling goes on.
        if (waited && in_sequence)
            return 0;
        kernel_sleep(POLL_TICKS);
    }
}

static bool is_complete(const char *seq, int len)
{
    if (seq[0] != DP_KEY_ESC)
        return true;
    // A lone ESC may still grow into a sequence. ESC and a second byte are complete unless that
    // byte is '['.
    if (len <= 2)
        return len == 2 && seq[1] != '[';

    // Parameter bytes, then intermediate bytes, then one final byte.
    const char *c = &seq[2];
    while (IN_RANGE_INC(*c, 0x30, 0x3F))
        c++;
    while (IN_RANGE_INC(*c, 0x20, 0x2F))
        c++;
    // After ESC [ 3 the scan has used up all bytes, so more must follow. With ESC [ 3 ~ it stops
    // at the ~, which is in neither range, and the sequence is complete.
    return c < seq + len;
}

static key_event decode_key(const char *seq)
{
    static constexpr struct {
        const char *tail; // what follows ESC [
        key_code key;
    } sequences[] = {
        {"A", KEY_UP},      {"B", KEY_DOWN}, {"C", KEY_RIGHT},    {"D", KEY_LEFT},
        {"F", KEY_END},     {"H", KEY_HOME}, {"1~", KEY_HOME},    {"2~", KEY_INSERT},
        {"3~", KEY_DELETE}, {"4~", KEY_END}, {"5~", KEY_PAGE_UP}, {"6~", KEY_PAGE_DOWN},
    };

    if (!seq[1] && (IN_RANGE_INC(seq[0], 1, DP_KEY_ESC) || seq[0] >= ' '))
        return make_key_event(0, seq[0]);
    if (seq[0] != DP_KEY_ESC || seq[1] != '[')
        return {};

    for (const auto &known : sequences)
        if (!strcmp(&seq[2], known.tail))
            return make_key_event(known.key, 0);
    return make_key_event(0, 0);
}

int dp_read_ke_from_tty(key_event *ke)
{
    // The zeros and the spare byte stop the scans in is_complete() and the strcmp() in
    // decode_key().
    char seq[16 + 1] = {};

    for (int len = 0; len < int(sizeof(seq)) - 1;) {
        const int rc = read_single_byte(&seq[len], len > 0);
        if (rc < 0)
            return rc;
        if (rc == 0 || is_complete(seq, ++len))
            break;
    }

    *ke = decode_key(seq);
    return 0;
}

namespace {

struct line_editor {
    char *line; // always ends in a NUL
    int line_len;
    int line_pos;

    void move_to(int pos)
    {
        pos = clamp(pos, 0, line_len);
        // An unchanged position sends nothing, since terminals take a move by 0 as a move by 1.
        if (pos < line_pos)
            dp_move_left(line_pos - pos);
        else if (pos > line_pos)
            dp_move_right(pos - line_pos);
        line_pos = pos;
    }

    // Redraws the line from the cursor on, blanking the cell after it.
    void redraw_rest()
    {
        dp_write_raw("%s ", &line[line_pos]);
        // With "cd" left after the cursor, three cells were written, so the way back is 2 + 1.
        dp_move_left(line_len - line_pos + 1);
    }

    void insert(char c)
    {
        // The tail moves along with its NUL: putting b into "acd" at position 1 makes line_len 4
        // and shifts 3 bytes. There must be room for one more character, which dp_read_line()
        // checks before it calls edit().
        memmove(&line[line_pos + 1], &line[line_pos], ++line_len - line_pos);
        line[line_pos++] = c;
        dp_write_raw("%c", c);
        if (line_pos < line_len)
            redraw_rest();
    }

    void erase_at_cursor()
    {
        if (line_pos == line_len)
            return;
        // The count uses the old length, so the NUL moves too.
        memmove(&line[line_pos], &line[line_pos + 1], line_len-- - line_pos);
        redraw_rest();
    }

    void erase_before_cursor()
    {
        if (line_pos == 0)
            return;
        dp_write_raw("\x1b[D \x1b[D");
        // The cursor has already stepped left on the screen, and line_pos must follow before the
        // tail is redrawn.
        line_pos--;
        erase_at_cursor();
    }

    void edit(key_event ke)
    {
        if (ke.print_char == DP_KEY_BACKSPACE)
            erase_before_cursor();
        else if (isprint(ke.print_char))
            insert(ke.print_char);
        else if (ke.key == KEY_DELETE)
            erase_at_cursor();
        else if (ke.key == KEY_HOME || ke.key == KEY_END)
            move_to(ke.key == KEY_HOME ? 0 : line_len);
        else if (ke.key == KEY_LEFT || ke.key == KEY_RIGHT)
            move_to(line_pos + (ke.key == KEY_LEFT ? -1 : 1));
    }
};

} // namespace

int dp_read_line(char *buf, size_t size)
{
    // One byte is kept for the NUL, so size must be at least 1. Text already in the buffer is cut
    // to this length and then edited in place.
    const int max_len = min<int>(size - 1, MAX_LINE_LEN);
    buf[max_len] = '\0';

    const int len = strlen(buf);
    line_editor editor = {.line = buf, .line_len = len, .line_pos = len};
    dp_write_raw("%s", buf);

    for (;;) {
        key_event ke;
        if (int rc = dp_read_ke_from_tty(&ke))
            return rc;

        const bool full = editor.line_len == max_len;
        const char c = ke.print_char;

        if (c == '\r' || c == '\n') {
            dp_write_raw(full ? "\r\n" : "%c", c);
            return editor.line_len;
        }

        if (c == DP_KEY_DEL)
            editor.erase_before_cursor();
        else if (!full)
            editor.edit(ke);
    }
}
