// The greeting: which kernel this is, how it is set up, and its logo.

#include "greeting.h"

#include <zomek/common/build_info.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/term.h>
#include <zomek/kernel/timer.h>

// Prints the version, commit, build and timer settings through printk, then draws the logo
// straight on the terminal, centred. The colours are escape sequences that the macros join to
// string literals, so neither macro can take a variable.
#define GREEN(text) "\x1b[32m" text "\x1b[m"
#define BOLD(text) "\x1b[1m" text "\x1b[m"

// In the terminal's line-drawing set: 'a' is a shaded block, and the rest are the lines and corners
// of its shadow.
// clang-format off
static constexpr const char *logo[] = {
    "",
    "aaaaaaak" " aaaaak " "aak  aak" "aaaaaaak" "aak  aak",
    "mqqqaalj" "aalqqaak" "aaakaaax" "aalqqqqj" "aax aalj",
    "   aalj " "aax  aax" "aalalaax" "aaaaak  " "aaaaalj ",
    " aalqj  " "aax  aax" "aaxmjaax" "aalqqj  " "aalqaak ",
    "aaaaaaak" "maaaaalj" "aax  aax" "aaaaaaak" "aax maak",
    "mqqqqqqj" " mqqqqj " "mqj  mqj" "mqqqqqqj" "mqj  mqj",
    "",
};
// clang-format on

static void write(const char *text, u8 color = COLOR_GREEN)
{
    term_write(text, strlen(text), color);
}

static void print_banner_line(const char *line)
{
    // ESC ( 0 selects the line-drawing set and ESC ( B returns to ASCII; without the return, later
    // text would come out as lines and blocks.
    write("\x1b(0", COLOR_BLACK);
    write(line);
    write("\x1b(B\n");
}

static void show_zomek_logo()
{
    term_params params;
    process_term_read_info(&params);

    // logo[0] is empty, so the width comes from the line after it: 40 characters, which on 80
    // columns gives an indent of 20. On a terminal narrower than the logo the indent is zero or
    // negative, and the loop adds no spaces.
    const int indent = params.cols / 2 - int(strlen(logo[1])) / 2;

    for (const char *line : logo) {
        for (int i = 0; i < indent; i++)
            write(" ");
        print_banner_line(line);
    }
}

// clang-format off
static void show_system_info()
{
    // Multiplying before dividing matters in integers: 10 ticks at 250 Hz give 40 ms, where
    // dividing first would give 0.
    printk(GREEN("timer_hz: ") BOLD("%i")
           GREEN("; time_slice: ") BOLD("%i")
           GREEN(" ms; in_hypervisor: ") BOLD("%s") "\n",
           TIMER_HZ, time_slice_ticks * 1000 / TIMER_HZ, in_hypervisor() ? "yes" : "no");
}

void show_hello_message()
{
    commit_hash_and_date commit;
    extract_commit_hash_and_date(&zomek_build_info, &commit);

    // A dirty tree outranks its tags, since what was built is then not exactly the tagged commit.
    const char *tag = commit.dirty ? "dirty" : commit.tags[0] ? commit.tags : "untagged";

    printk(GREEN("Hello from Zomek ") BOLD("%d.%d.%d")
           GREEN(", commit: ") BOLD("%s") GREEN(" (%s)") "\n",
           VER_MAJOR, VER_MINOR, VER_PATCH, commit.hash, tag);

    printk(GREEN("Build type: ") BOLD("%s") GREEN(", compiler: ") BOLD("%s %d.%d.%d") "\n",
           zomek_build_type, "gcc", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);

    show_system_info();
    show_zomek_logo();
}
// clang-format on
