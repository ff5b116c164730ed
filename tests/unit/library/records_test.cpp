// Dates, checksums, the build record and sorting.

#include <zomek/common/build_info.h>
#include <zomek/common/crc32.h>
#include <zomek/common/datetime.h>
#include <zomek/kernel/sort.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

static std::string text_of(datetime d)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.min,
             d.sec);
    return buf;
}

TEST(Dates, KnownMoments)
{
    // Each row is checked both ways. The last two hold the first and the last second that can be
    // converted; the next test steps one second past each.
    const std::pair<s64, const char *> rows[] = {
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {-94694400, "1967-01-01 00:00:00"},
        {951868799, "2000-02-29 23:59:59"},
        {951868800, "2000-03-01 00:00:00"},
        {2147483648, "2038-01-19 03:14:08"},
        {4107542400, "2100-03-01 00:00:00"},
        {-62167219200, "0-01-01 00:00:00"},
        {2005949145599, "65535-12-31 23:59:59"},
    };

    for (const auto &[t, text] : rows) {
        datetime d{};
        ASSERT_EQ(timestamp_to_datetime(t, &d), 0) << text;
        EXPECT_EQ(text_of(d), text);
        EXPECT_EQ(datetime_to_timestamp(d), t);
    }

    // A month outside 1 to 12 carries into the neighbouring year: month 13 of 2023 is January
    // 2024, and month 0 of 2024 is December 2023, 31 days earlier.
    EXPECT_EQ(datetime_to_timestamp({.day = 1, .month = 13, .year = 2023}), 1704067200);
    EXPECT_EQ(datetime_to_timestamp({.day = 1, .month = 0, .year = 2024}), 1701388800);
}

TEST(Dates, YearsThatDoNotFitAreRefused)
{
    for (s64 t : {s64{-62167219201}, s64{2005949145600}, INT64_MIN, INT64_MAX}) {
        datetime d{.year = 1234};
        EXPECT_EQ(timestamp_to_datetime(t, &d), -1);
        // The year set beforehand must survive, so a refused conversion may not write it.
        EXPECT_EQ(d.year, 1234);
    }
}

TEST(Dates, AgreeWithLibcOnEveryDayOf32Bits)
{
    // A step one second short of a day cannot jump over a day, and it moves the time of day back
    // by a second each time. The counter is 64 bits wide so that it can pass INT32_MAX and end the
    // loop.
    for (s64 t = INT32_MIN; t <= INT32_MAX; t += 86399) {
        const time_t libc_time = t;
        const tm *tm = gmtime(&libc_time);
        datetime d{};
        timestamp_to_datetime(t, &d);
        ASSERT_EQ(std::tuple(int(d.year), int(d.month), int(d.day), int(d.sec)),
                  std::tuple(tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_sec));
        ASSERT_EQ(datetime_to_timestamp(d), t);
    }
}

TEST(Crc32, GivesTheCheckValueInPieces)
{
    // The result for the first piece is the starting value for the second.
    EXPECT_EQ(crc32(crc32(0, "1234", 4), "56789", 5), 0xCBF43926);
}

TEST(BuildRecord, CommitTextIsTakenApart)
{
    // The expected text is dirty|hash|date|tags. A part that is absent comes out empty, and the 20
    // digits in the last row are cut to 15.
    const std::pair<const char *, const char *> rows[] = {
        {"dirty:0badcafe 2026-01-02 03:04:05 +0100 tags:v1 v2",
         "1|0badcafe|2026-01-02 03:04:05 +0100|v1 v2"},
        {"0badcafe 2026-01-02", "0|0badcafe|2026-01-02|"},
        {"0123456789abcdef0123", "0|0123456789abcde||"},
    };

    for (const auto &[text, expected] : rows) {
        build_info info{};
        strcpy(info.commit, text);
        commit_hash_and_date c;
        extract_commit_hash_and_date(&info, &c);
        EXPECT_EQ(std::to_string(c.dirty) + "|" + c.hash + "|" + c.date + "|" + c.tags, expected);
    }
}

TEST(Sort, IsStable)
{
    using item = std::array<int, 2>; // key, original place
    std::mt19937 random(1);
    std::vector<item> items;
    // With only ten keys for 200 items, equal keys are plentiful, and the original place shows
    // whether two of them changed order.
    for (int i = 0; i < 200; i++)
        items.push_back({int(random() % 10), i});

    std::vector<item> expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const item &a, const item &b) { return a[0] < b[0]; });

    std::vector<void *> pointers;
    for (item &i : items)
        pointers.push_back(&i);
    // The callback gets the addresses of array slots, hence the extra dereference. It answers 1
    // for greater and 0 otherwise, so less and equal look the same to the sort.
    insertion_sort_ptr(pointers.data(), pointers.size(), [](const void *a, const void *b) -> long {
        return (*static_cast<item *const *>(a))->at(0) > (*static_cast<item *const *>(b))->at(0);
    });
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(*static_cast<item *>(pointers[i]), expected[i]) << i;

    for (u32 count : {0, 1, 2, 7, 200}) {
        std::vector<void *> reversed(pointers.begin(), pointers.begin() + count);
        array_reverse_ptr(reversed.data(), count);
        // For a count of 2 the right-hand side starts at pointers[1] and goes on to pointers[0].
        EXPECT_TRUE(std::equal(reversed.begin(), reversed.end(), pointers.rend() - count)) << count;
    }

    // This moves the items themselves, after which `pointers` would see other values, so it comes
    // last.
    sort_by(items.data(), items.size(), [](const item &i) { return i[0]; });
    EXPECT_EQ(items, expected);
}
