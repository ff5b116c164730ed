// The formatter. All of its state is on the caller's stack, so it is reentrant.

#include <zomek/common/arith.h>
#include <zomek/common/assert.h>
#include <zomek/common/itoa.h>
#include <zomek/common/string.h>
#include <zomek/kernel/snprintk.h>

namespace {

// In the order in which repeated l (downwards) and h (upwards) step through them.
enum int_width {
    WIDTH_64,
    WIDTH_LONG,
    WIDTH_DEFAULT,
    WIDTH_SHORT,
    WIDTH_CHAR
};

// What stands between a % and its conversion letter.
struct field_format {
    int width = WIDTH_DEFAULT;
    int lpad = 0;
    int rpad = 0;
    int prec = -1;
    bool zero_lpad = false;
    bool hash_sign = false;
};

struct snprintk_ctx {
    const char *fmt;
    va_list args;
    char *buf;
    char *buf_end;
    field_format field;
    char tmpbuf[24]; // holds a u64 in octal
};

} // namespace

static void put_char(snprintk_ctx *ctx, char c, int times = 1)
{
    for (; times > 0 && ctx->buf < ctx->buf_end; times--)
        *ctx->buf++ = c;
}

static void put_text(snprintk_ctx *ctx, const char *text, u32 limit = UINT32_MAX)
{
    for (; limit && *text && ctx->buf < ctx->buf_end; limit--)
        *ctx->buf++ = *text++;
}

// With a precision the text need not end in a NUL: read no further than the padding depends on.
static int measure(const char *text, const field_format &f)
{
    if (f.prec < 0)
        return strlen(text);

    const int limit = max(f.prec, max(f.lpad, f.rpad));
    int len = 0;
    while (len < limit && text[len])
        len++;
    return len;
}

static void put_field(snprintk_ctx *ctx, const char *text, char conv)
{
    const field_format &f = ctx->field;
    const int len = measure(text, f);

    int lpad = max(0, f.lpad - len);
    int rpad = max(0, f.rpad - len);
    ASSERT(!lpad || !rpad);

    bool zeros = f.zero_lpad;
    if (f.prec >= 0 && conv != 's') {
        zeros = true;
        lpad = max(0, f.prec - len);
    }
    if (conv == 'c')
        zeros = false;

    const char *prefix = conv == 'x' || conv == 'p' ? "0x" : conv == 'o' ? "0" : "";
    if (f.hash_sign && conv != 'p') {
        lpad -= strlen(prefix);
        rpad -= strlen(prefix);
    }
    if (!f.hash_sign && (conv != 'p' || zeros))
        prefix = "";

    u32 limit = f.prec;
    if (conv == 'd' && *text == '-' && limit) {
        prefix = "-";
        text++;
        limit--;
    }

    put_char(ctx, ' ', zeros ? 0 : lpad);
    put_text(ctx, prefix);
    put_char(ctx, '0', zeros ? lpad : 0);
    put_text(ctx, text, limit);
    put_char(ctx, ' ', rpad);
}

static void put_signed(snprintk_ctx *ctx)
{
    const int width = ctx->field.width;
    if (width == WIDTH_64) {
        itoa64(va_arg(ctx->args, s64), ctx->tmpbuf);
    } else {
        const long value = width == WIDTH_LONG ? va_arg(ctx->args, long) : va_arg(ctx->args, int);
        itoaN(width == WIDTH_CHAR    ? s8(value)
              : width == WIDTH_SHORT ? s16(value)
                                     : value,
              ctx->tmpbuf);
    }
    put_field(ctx, ctx->tmpbuf, 'd');
}

static void put_unsigned(snprintk_ctx *ctx, char conv, int base)
{
    const int width = ctx->field.width;
    if (width == WIDTH_64) {
        uitoa64(va_arg(ctx->args, u64), ctx->tmpbuf, base);
    } else {
        const ulong value = width == WIDTH_LONG ? va_arg(ctx->args, ulong) : va_arg(ctx->args, u32);
        uitoaN(width == WIDTH_CHAR    ? u8(value)
               : width == WIDTH_SHORT ? u16(value)
                                      : value,
               ctx->tmpbuf, base);
    }

    if (conv == 'X')
        for (char *c = ctx->tmpbuf; *c; c++)
            *c = toupper(*c);
    put_field(ctx, ctx->tmpbuf, tolower(conv));
}

// False when `conv` is no conversion letter.
static bool convert(snprintk_ctx *ctx, char conv)
{
    switch (conv) {
    case 'd':
    case 'i':
        put_signed(ctx);
        return true;
    case 'u':
        put_unsigned(ctx, conv, 10);
        return true;
    case 'o':
        put_unsigned(ctx, conv, 8);
        return true;
    case 'x':
    case 'X':
        put_unsigned(ctx, conv, 16);
        return true;
    case 'c':
        ctx->tmpbuf[0] = va_arg(ctx->args, int);
        ctx->tmpbuf[1] = '\0';
        put_field(ctx, ctx->tmpbuf, conv);
        return true;
    case 'p':
        uitoaN_hex_fixed(reinterpret_cast<ulong>(va_arg(ctx->args, void *)), ctx->tmpbuf);
        put_field(ctx, ctx->tmpbuf, conv);
        return true;
    case 's': {
        const char *text = va_arg(ctx->args, const char *);
        put_field(ctx, text ? text : "(null)", conv);
        return true;
    }
    default:
        return false;
    }
}

// A number in the format, or a * that takes one from the arguments; 0 when there is neither.
static int take_number(snprintk_ctx *ctx)
{
    int value;
    if (*ctx->fmt == '*') {
        ctx->fmt++;
        value = va_arg(ctx->args, int);
    } else {
        value = zomek_strtol(ctx->fmt, &ctx->fmt, 10, nullptr);
    }
    return max(value, -INT32_MAX);
}

// Takes one flag, width, precision or length modifier. False when none is next.
static bool take_modifier(snprintk_ctx *ctx)
{
    field_format &f = ctx->field;
    const char c = *ctx->fmt;

    if (c == '*' || IN_RANGE_INC(c, '1', '9')) {
        const char *start = ctx->fmt;
        const int pad = take_number(ctx);
        f.lpad = max(pad, 0);
        if (pad < 0)
            f.rpad = -pad;
        return ctx->fmt != start; // a number too large is not taken
    }

    if (c == '-' || c == '.') {
        const bool from_args = *++ctx->fmt == '*';
        const int n = take_number(ctx);
        if (c == '-')
            f.rpad = max(n, -n);
        else
            f.prec = max(n, from_args ? 0 : -1);
        return true;
    }

    if (c == '0')
        f.zero_lpad = true;
    else if (c == '#' && (f.hash_sign || ctx->fmt[-1] == '%'))
        f.hash_sign = true;
    else if (c == 'l' && (f.width == WIDTH_DEFAULT || f.width == WIDTH_LONG))
        f.width--;
    else if (c == 'h' && (f.width == WIDTH_DEFAULT || f.width == WIDTH_SHORT))
        f.width++;
    else if ((c == 'z' || c == 't') && f.width == WIDTH_DEFAULT)
        f.width = WIDTH_LONG;
    else if ((c == 'L' || c == 'j' || c == 'q') && f.width == WIDTH_DEFAULT)
        f.width = WIDTH_64;
    else
        return false;

    ctx->fmt++;
    return true;
}

static void echo_unknown_sequence(snprintk_ctx *ctx, char offender)
{
    const field_format &f = ctx->field;

    put_char(ctx, '%');
    put_char(ctx, '#', f.hash_sign);
    put_char(ctx, '0', f.zero_lpad);
    if (const int pad = f.rpad ? -f.rpad : f.lpad) {
        itoa32(pad, ctx->tmpbuf);
        put_text(ctx, ctx->tmpbuf);
    }
    put_char(ctx, offender);
}

// ctx->fmt is just past the %.
static void put_sequence(snprintk_ctx *ctx)
{
    if (*ctx->fmt == '%' || u8(*ctx->fmt) >= 0x80) {
        put_char(ctx, *ctx->fmt++);
        return;
    }

    ctx->field = {};
    while (take_modifier(ctx))
        continue;

    if (const char conv = *ctx->fmt) {
        ctx->fmt++;
        if (!convert(ctx, conv))
            echo_unknown_sequence(ctx, conv);
    }
}

int vsnprintk(char *buf, size_t size, const char *fmt, va_list args)
{
    if (size == 0)
        return 0;

    snprintk_ctx ctx;
    ctx.fmt = fmt;
    ctx.buf = buf;
    ctx.buf_end = buf + size;
    va_copy(ctx.args, args);

    while (*ctx.fmt && ctx.buf < ctx.buf_end) {
        const char c = *ctx.fmt++;
        if (c == '%')
            put_sequence(&ctx);
        else
            put_char(&ctx, c);
    }
    va_end(ctx.args);

    *min(ctx.buf, ctx.buf_end - 1) = '\0';
    return ctx.buf - buf;
}

int snprintk(char *buf, size_t size, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int len = vsnprintk(buf, size, fmt, args);
    va_end(args);
    return len;
}
