// The kernel command line. It is parsed once in a kernel's life, so each row gets its own process.

#include <host_printk.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/symbols.h>

#include <gtest/gtest.h>

// Parses one command line in a child process and matches what it prints against a pattern.
// parse_and_report() writes the messages and the resulting settings to stderr, where GoogleTest
// looks for them. This lookup knows a single self-test, so both outcomes of -selftest can be had.
ulong find_addr_of_symbol(const char *name)
{
    return name == std::string("selftest_known") ? 0x1000 : 0;
}

// Prints the messages, then what the line has set.
[[noreturn]] static void parse_and_report(const std::string &line)
{
    parse_kernel_cmdline(line.c_str());

    std::string report = take_kernel_messages();
    // Drops the first line of the messages. Without a newline, npos + 1 wraps to 0 and nothing is
    // erased.
    report.erase(0, report.find('\n') + 1);
    report += "ttys=" + std::to_string(kopt_ttys);
    report += kopt_panic_kb ? " pk" : "";
    report += self_test_to_run ? " selftest" : "";
    for (const char **arg = cmd_args; *arg; arg++)
        report += std::string(" <") + *arg + ">";

    fputs(report.c_str(), stderr);
    // Leaves without running the exit handlers that the child has inherited from the test program.
    _exit(0);
}

TEST(CommandLine, Options)
{
    // A first word without a dash is skipped as the kernel's name, but "-pk" in that place counts
    // as an option. Bad values leave the default of 2 terminals.
    const std::pair<std::string, const char *> rows[] = {
        {"/boot/zomek", "^ttys=2 </initrd/bin/init>$"},
        {"-pk   -ttys 9", "^ttys=9 pk <"},
        {"k -panic_kb false", "^ttys=2 <"},
        {"k -pk 0 1", "^WARNING: Unexpected naked bool value '1'\nttys=2 <"},
        {"k -ttys 1 true", "^WARNING: Unexpected bool value 'true'\nttys=1 <"},
        {"k -sercon -ttys 3", "^WARNING: Ignored -ttys because of -sercon\nttys=1 <"},
        {"k -ttys 12", "^WARNING: Invalid value '12' for ttys.*\nttys=2 <"},
        {"k -ttys x", "^WARNING: failed to parse integer argument 'x'\nttys=2 <"},
        {"k -ttys", "^ttys=2 <"},
        {"k - pk", "option '-'\n.*option 'pk'\nttys=2 <"},
        {"k -selftest known", "Run selftest: 'known'.*\nttys=2 selftest <"},
        {"k -selftest other", "^\\*{55}\nERROR: .*'selftest_other' not found.*ttys=2 <"},
        {"k -- /bin/sh -pk 1", "^ttys=2 </bin/sh> <-pk> <1>$"},
        {"k -cmd " + std::string(300, 'a') + " b", " <a{255}> <b>$"},
    };

    // The parent never parses, so each row starts from untouched settings.
    for (const auto &[line, report] : rows)
        EXPECT_EXIT(parse_and_report(line), testing::ExitedWithCode(0), report) << line;

    EXPECT_DEATH(parse_and_report("-- 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"),
                 "Too many arguments");
}
