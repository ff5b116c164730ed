// fcntl's record-lock commands.

#pragma once

#include <zomek/common/types.h>

struct fs_handle;

// F_GETLK, F_SETLK and F_SETLKW, given struct flock with 32-bit offsets, or their 64-bit forms,
// given struct flock64. `arg` is the user's address of the structure.
int fcntl_record_lock(fs_handle *h, int cmd, ulong arg);
