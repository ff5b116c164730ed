// What the image says about the build that made it.

#pragma once

#include <zomek/common/types.h>

constexpr int VER_MAJOR = 0;
constexpr int VER_MINOR = 1;
constexpr int VER_PATCH = 4;

// Tools find this record in the image's section .zomek_info. Every field is NUL-padded text.
struct build_info {
    char commit[160]; // ["dirty:"] hash " " date [" tags:" names]
    char ver[32];
    char arch[32];
    char reserved[32];
    char modules_list[256];
};

static_assert(sizeof(build_info) == 512);

struct commit_hash_and_date {
    char hash[16];
    char date[26];
    char tags[53];
    bool dirty;
};

extern const build_info zomek_build_info;
extern const char zomek_build_type[]; // "Release" or "Debug"

void extract_commit_hash_and_date(const build_info *info, commit_hash_and_date *out);
