// Calendar arithmetic. Years are counted from March here, which puts the leap day last, where it
// disturbs no other date.

#include <zomek/common/arith.h>
#include <zomek/common/datetime.h>

// Converts between calendar dates and seconds since 1970 by way of a count of days from
// 2000-03-01. One direction adds up years, months and days; the other splits the count into 400-,
// 100-, 4- and 1-year periods, then months. Both go by floored division, so dates before 2000 need
// no case of their own.
static constexpr int SECS_PER_DAY = 86400;
static constexpr int DAYS_PER_YEAR = 365;
static constexpr int DAYS_PER_4_YEARS = 4 * DAYS_PER_YEAR + 1;
static constexpr int DAYS_PER_100_YEARS = 25 * DAYS_PER_4_YEARS - 1;
static constexpr int DAYS_PER_400_YEARS = 4 * DAYS_PER_100_YEARS + 1;

// 2000-03-01 starts a 400-year cycle.
static constexpr int BASE_YEAR = 2000;
static constexpr s64 BASE_TIME = 951868800;

static constexpr u8 month_lengths[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

static constexpr s64 floor_div(s64 a, s64 b)
{
    // Division truncates towards zero: -1 / 4 gives 0, and the negative remainder lowers it to -1.
    // This holds for positive b only.
    return a / b - (a % b < 0);
}

static constexpr s64 days_to_march_of(s64 year)
{
    const s64 y = year - BASE_YEAR;
    // For 1999, y = -1 gives -365 - 1 + 1 - 1 = -366, as 2000-02-29 lies in between.
    return y * DAYS_PER_YEAR + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
}

s64 datetime_to_timestamp(datetime d)
{
    const int months_from_march = d.month - 3;
    // January and February belong to the March year before: month 1 gives -2, a carry of -1 and 10
    // months to add.
    const int carry = floor_div(months_from_march, 12);

    s64 days = days_to_march_of(d.year + carry) + d.day - 1;
    for (int m = 0; m < months_from_march - 12 * carry; m++)
        days += month_lengths[m];

    return BASE_TIME + days * SECS_PER_DAY + d.hour * 3600 + d.min * 60 + d.sec;
}

// Takes whole periods out of *days. The last period of a cycle is a day longer, hence the limit.
static int take_periods(int *days, int period, int limit)
{
    const int count = min(*days / period, limit);
    *days -= count * period;
    return count;
}

int timestamp_to_datetime(s64 t, datetime *d)
{
    constexpr datetime first = {.day = 1, .month = 1, .year = 0};
    constexpr datetime last = {
        .sec = 59, .min = 59, .hour = 23, .day = 31, .month = 12, .year = UINT16_MAX};
    // On failure *d is left untouched. The bounds also keep the day count within an int.
    if (t < datetime_to_timestamp(first) || t > datetime_to_timestamp(last))
        return -1;

    t -= BASE_TIME;
    int days = floor_div(t, SECS_PER_DAY);
    const int secs = t - s64{days} * SECS_PER_DAY;

    const int cycles = floor_div(days, DAYS_PER_400_YEARS);
    days -= cycles * DAYS_PER_400_YEARS;

    int year = BASE_YEAR + 400 * cycles;
    // Day 146096, the last of a cycle, would make 4 centuries of 36524 days; the limit keeps it in
    // the fourth, as February 29.
    year += 100 * take_periods(&days, DAYS_PER_100_YEARS, 3);
    year += 4 * take_periods(&days, DAYS_PER_4_YEARS, 24);
    year += take_periods(&days, DAYS_PER_YEAR, 3);

    int month = 0;
    while (days >= month_lengths[month])
        days -= month_lengths[month++];

    // Index 10 is January: 12 / 12 steps into the next calendar year, and 12 % 12 + 1 is month 1.
    const int months_from_january = month + 2;
    d->year = year + months_from_january / 12;
    d->month = months_from_january % 12 + 1;
    d->day = days + 1;
    d->hour = secs / 3600;
    d->min = secs / 60 % 60;
    d->sec = secs % 60;
    return 0;
}
