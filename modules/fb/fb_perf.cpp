// Two self-tests that time a redraw of the whole screen, without and with the vector registers.

#include "banner.h"
#include "screen.h"

#include <zomek/common/string.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/fpu.h>
#include <zomek/kernel/arch/fpu_memcpy.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/self_test.h>
#include <zomek/kernel/video.h>
#include <zomek/modules/fb.h>

constexpr u32 REDRAWS = 30;

static void fb_raw_perf_screen_redraw(u32 color, bool use_fpu)
{
    ASSERT(fb.bpp == 32);
    ASSERT(fb.pitch == fb.line_length);

    if (use_fpu)
        fpu_memset256(fb.vaddr, color, fb.size / FPU_BLOCK_SIZE);
    else
        memset32(fb.vaddr, color, fb.size / sizeof(u32));
}

static u64 cycles_per_redraw(bool use_fpu)
{
    if (use_fpu)
        fpu_context_begin();

    const u64 start = rdtsc();
    for (u32 i = 0; i < REDRAWS; i++)
        fb_raw_perf_screen_redraw(vga_rgb_colors[i % 2 ? COLOR_WHITE : COLOR_BLACK], use_fpu);
    const u64 elapsed = rdtsc() - start;

    if (use_fpu)
        fpu_context_end();
    return elapsed / REDRAWS;
}

static void internal_selftest_fb_perf(bool use_fpu)
{
    if (!use_framebuffer())
        panic("Unable to test framebuffer's performance: we're in text-mode");

    const u64 cycles = cycles_per_redraw(use_fpu);
    const u32 pixels = fb.width * fb.height;

    printk("fb size (pixels): %u\n", pixels);
    printk("cycles per redraw: %llu\n", cycles);
    printk("cycles per 32 pixels: %llu\n", cycles * 32 / pixels);
    printk("use_fpu: %d\n", use_fpu);
    fb_draw_banner();
}

SELF_TEST(fbperf_nofpu, se_manual)
{
    internal_selftest_fb_perf(false);
}

SELF_TEST(fbperf_fpu, se_manual)
{
    internal_selftest_fb_perf(true);
}
