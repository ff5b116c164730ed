// The console's font, as its debugging printout shows a glyph.

#include "modules/fb/font.h"

#include <host_printk.h>
#include <zomek/modules/fb.h>

#include <gtest/gtest.h>

TEST(Font, AGlyphIsPrintedAPixelAtATime)
{
    take_kernel_messages();
    debug_dump_glyph(1);
    EXPECT_EQ(take_kernel_messages(),
              "debug_dump_glyph: font_glyph_data == 0: are we in text mode?\n");

    // Two glyphs 10 pixels wide and 2 high, in rows of 2 bytes.
    static const struct {
        u32 header[8]; // magic, version, header size, flags, glyphs, bytes per glyph, height, width
        u8 glyphs[2][4];
    } psf2 = {{0x864AB572, 0, 32, 0, 2, 4, 2, 10}, {{}, {0xA0, 0x40, 0xFF, 0xC0}}};

    fb_set_font(&psf2);
    debug_dump_glyph(1);
    font = {};
    EXPECT_EQ(take_kernel_messages(), "\nGlyph #1:\n\n#.#......#\n##########\n");
}
