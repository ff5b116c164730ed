// Shorthands for the suites that test files and pipes.

#pragma once

#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>

#define MAX_DESCRIPTORS 16
#define MAX_TRANSFER 12288
#define PIPE_CAPACITY 4096

static inline void put_text(int fd, const char *text)
{
    CHECK_EQ(write(fd, text, strlen(text)), strlen(text));
}

// What one read gives. Good until the next call.
static inline const char *get_text(int fd)
{
    static char text[256];
    text[OK(read(fd, text, sizeof(text) - 1))] = '\0';
    return text;
}

static inline void make_file(const char *path, const char *text)
{
    const int fd = OK(open(path, O_CREAT | O_EXCL | O_WRONLY, 0644));
    put_text(fd, text);
    OK(close(fd));
}

static inline const char *text_of(const char *path)
{
    const int fd = OK(open(path, O_RDONLY));
    const char *text = get_text(fd);
    OK(close(fd));
    return text;
}

static inline struct stat lstat_of(const char *path)
{
    struct stat st;
    OK(lstat(path, &st));
    return st;
}

// Takes exactly one entry from a listing, by offering the least room that will do. "" at the end.
static inline const char *next_name(int dir)
{
    static struct dirent entry;

    long size = -1;
    for (size_t room = 1; size < 0 && room <= sizeof(entry); room++)
        size = syscall(SYS_getdents64, dir, &entry, room);
    return OK(size) ? entry.d_name : "";
}

struct pipe_ends {
    int reader, writer;
};

static inline struct pipe_ends make_pipe(void)
{
    int fds[2];
    OK(pipe(fds));
    return (struct pipe_ends){fds[0], fds[1]};
}

static inline void fill_pipe(int writer)
{
    static const char block[PIPE_CAPACITY];

    OK(fcntl(writer, F_SETFL, O_NONBLOCK));
    while (write(writer, block, sizeof(block)) > 0)
        continue;
    CHECK_EQ(errno, EAGAIN);
    OK(fcntl(writer, F_SETFL, 0));
}

// Makes it likely that the others are asleep by then. No check depends on it.
static inline void let_others_block(void)
{
    usleep(30000);
}
