// Calendar time, UTC and Gregorian, to and from seconds since 1970.

#pragma once

#include <zomek/common/types.h>

struct datetime {
    u8 sec;
    u8 min;
    u8 hour;
    u8 reserved;
    u8 day;   // from 1
    u8 month; // from 1
    u16 year; // in full: 2024
};

static_assert(sizeof(datetime) == 8);

// A month outside 1..12 carries into the year.
s64 datetime_to_timestamp(datetime d);

// 0, or -1 with *d untouched when the year does not fit.
int timestamp_to_datetime(s64 t, datetime *d);
