// Prints a line for everything under a directory, for a test to compare with what it put there.
//
//     describe_tree DIRECTORY
//
// Tabs separate a line's fields: the path, then "dir", "link" and the target, or "file" and the
// size, the times, and a checksum or an errno for each way of getting at the bytes.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define PAGE 4096

static unsigned char contents[1 << 20];

static void print_outcome(int error, const unsigned char *bytes, size_t size)
{
    uint32_t low = 1, high = 0; // Adler-32
    for (size_t i = 0; !error && i < size; i++) {
        low = (low + bytes[i]) % 65521;
        high = (high + low) % 65521;
    }
    printf(error ? "\terrno %u" : "\t%u", error ? (uint32_t)error : high << 16 | low);
}

// In steps that fit no cluster size.
static void read_forwards(int fd)
{
    size_t done = 0;
    ssize_t count;
    while ((count = read(fd, contents + done, 1 + done % 5003)) > 0)
        done += count;
    print_outcome(count ? errno : 0, contents, done);
}

static void read_backwards(int fd, size_t size)
{
    memset(contents, 0, size);
    errno = 0;
    for (size_t end = size, step; end > 0 && !errno; end -= step) {
        step = end < 3001 ? end : 3001;
        lseek(fd, end - step, SEEK_SET);
        read(fd, contents + end - step, step);
    }
    print_outcome(errno, contents, size);
}

// Three pages at a time, so that mappings start and end in the middle of clusters.
static void read_by_mapping(int fd, size_t size)
{
    memset(contents, 0, size);
    errno = 0;
    for (size_t at = 0; at <= size && !errno; at += 3 * PAGE) {
        void *window = mmap(NULL, 3 * PAGE, PROT_READ, MAP_SHARED, fd, at);
        if (window != MAP_FAILED) {
            memcpy(contents + at, window, size - at < 3 * PAGE ? size - at : 3 * PAGE);
            munmap(window, 3 * PAGE);
        }
    }
    print_outcome(errno, contents, size);
}

static void describe_file(const char *name, const struct stat *st)
{
    printf("\tfile\t%lld\t%lld\t%lld", st->st_size, (long long)st->st_mtime,
           (long long)st->st_ctime);

    const int fd = open(name, O_RDONLY);
    read_forwards(fd);
    if (st->st_size <= (off_t)sizeof(contents)) {
        read_backwards(fd, st->st_size);
        read_by_mapping(fd, st->st_size);
    }
    close(fd);
    putchar('\n');
}

// Works from inside each directory, so that a name may be as long as a path.
static void describe_current_dir(const char *prefix)
{
    DIR *dir = opendir(".");

    for (const struct dirent *entry; dir && (errno = 0, entry = readdir(dir));) {
        const char *name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, ".."))
            continue;

        char path[512], target[256] = {0};
        snprintf(path, sizeof(path), "%s/%s", prefix, name);
        fputs(path, stdout);

        struct stat st;
        if (lstat(name, &st) != 0 || st.st_ino != entry->d_ino) {
            puts("\tnot what the listing says");
        } else if (S_ISLNK(st.st_mode)) {
            readlink(name, target, sizeof(target) - 1);
            printf("\tlink\t%s\n", target);
        } else if (!S_ISDIR(st.st_mode)) {
            describe_file(name, &st);
        } else if (puts("\tdir"), chdir(name) == 0) {
            describe_current_dir(path);
            chdir(prefix);
        }
    }

    if (errno)
        printf("%s/\terrno %d\n", prefix, errno);
    if (dir)
        closedir(dir);
}

int main(int argc, char **argv)
{
    // As process 1 it starts with no descriptors, and must not end.
    while (getpid() == 1 && open("/dev/console", O_RDWR) < STDERR_FILENO)
        continue;
    if (argc != 2 || chdir(argv[1]) != 0)
        return 2;

    describe_current_dir(argv[1]);
    puts("end of tree");
    fflush(stdout);
    while (getpid() == 1)
        pause();
}
