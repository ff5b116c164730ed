// A seeded random sequence of file operations, each checked against a model of a directory tree.

#include "files.h"

#include <dirent.h>
#include <stdio.h>

#define SEED 20260417
#define STEPS 30000

#define NAMES 3 // "a", "b" and "c" in every directory, so that paths often collide
// More than the 39 paths that can be drawn (3 + 9 + 27) may need a node: renames push directories
// deeper, and an unlinked file keeps its node while it is open.
#define NODES 48
#define OPEN_FILES 6
#define MAX_SIZE 40000

struct node {
    bool is_dir;
    int links, opens; // free when both are 0
    struct node *children[NAMES];
    long size;
    char data[MAX_SIZE]; // zero beyond `size`
};

struct open_file {
    struct node *node; // null in a free slot
    int fd, flags;
    long position;
};

// A random path, and where it leads in the model.
struct place {
    char path[8];
    int error;           // from the directories on the way
    struct node **entry; // in the last of them
    struct node *node;
};

static struct node nodes[NODES], root = {.is_dir = true};
static struct open_file open_files[OPEN_FILES];
static char buf[MAX_TRANSFER];
static int step;

// Gives 0 to limit - 1. The state is shared by the whole run, so adding, dropping or reordering a
// call changes all that follows. It must not start at 0, which the shifts would keep at 0.
static long below(long limit)
{
    static unsigned state = SEED;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % limit;
}

// `expected` is a result or a negated errno. Gives whether the call succeeded.
#define EXPECT(call, expected) expect(#call, call, expected)

static bool expect(const char *call, long long result, long expected)
{
    if (result == -1)
        result = -errno;
    if (result != expected)
        FAIL("step %d: %s gave %lld, not %ld", step, call, result, expected);
    // An expected error passes the check but gives false, so the caller leaves the model as it
    // was.
    return result >= 0;
}

static struct place random_place(void)
{
    struct place p = {.node = &root};
    const int depth = 1 + below(3);

    for (int i = 0; i < depth; i++) {
        const int name = below(NAMES);
        p.path[2 * i] = 'a' + name;
        p.path[2 * i + 1] = i + 1 < depth ? '/' : '\0';

        // Here `node` is still what the previous name led to. The first error sticks: if "a" is a
        // file, "a/b/c" becomes ENOTDIR at "b", and the null node this leaves must not turn it
        // into ENOENT at "c".
        if (!p.error)
            p.error = !p.node ? -ENOENT : !p.node->is_dir ? -ENOTDIR : 0;
        p.entry = p.error ? NULL : &p.node->children[name];
        p.node = p.error ? NULL : *p.entry;
    }
    return p;
}

static int error_unless_present(const struct place *p)
{
    return p->error ? p->error : p->node ? 0 : -ENOENT;
}

static int error_unless_file(const struct place *p)
{
    return p->node && p->node->is_dir ? -EISDIR : error_unless_present(p);
}

static int error_unless_absent(const struct place *p)
{
    return p->node ? -EEXIST : p->error;
}

// Nothing releases a node explicitly: it is free once its last name is gone and its last
// descriptor closed. Null when all are taken, so callers ask before the system call.
static struct node *free_node(void)
{
    for (struct node *n = nodes; n < nodes + NODES; n++)
        if (!n->links && !n->opens)
            return n;
    return NULL;
}

// Cutting clears the tail, so that a later growth shows zeros as a file must: from 100 bytes to 40
// and then to 80, bytes 40 to 79 read as 0.
static void resize(struct node *n, long size)
{
    if (size < n->size)
        memset(n->data + size, 0, n->size - size);
    n->size = size;
}

static void set_entry(struct node **entry, struct node *n)
{
    if (n)
        n->links++;
    if (*entry)
        (*entry)->links--;
    *entry = n;
}

// Needs a free node and a place without an error, whose entry is then not null. The children need
// no clearing, since a directory loses its name only when empty.
static void create(struct place *p, bool is_dir)
{
    p->node = free_node();
    p->node->is_dir = is_dir;
    resize(p->node, 0);
    set_entry(p->entry, p->node);
}

static int count_children(const struct node *dir)
{
    int count = 0;
    for (int i = 0; i < NAMES; i++)
        count += dir->children[i] != NULL;
    return count;
}

// Compares addresses of entries, not nodes, so it also works for a target that does not exist yet.
// For "a" and "a/b/c" the entry lies in b, below a, and the move would put a inside itself.
static bool holds_entry(struct node *dir, struct node **entry)
{
    for (struct node **child = dir->children; child < dir->children + NAMES; child++)
        if (child == entry || (*child && holds_entry(*child, entry)))
            return true;
    return false;
}

static void try_mkdir(struct place p)
{
    if (free_node() && EXPECT(mkdir(p.path, 0755), error_unless_absent(&p)))
        create(&p, true);
}

static void try_rmdir(struct place p)
{
    const int error = !p.node                  ? error_unless_present(&p)
                      : !p.node->is_dir        ? -ENOTDIR
                      : count_children(p.node) ? -ENOTEMPTY
                                               : 0;
    if (EXPECT(rmdir(p.path), error))
        set_entry(p.entry, NULL);
}

static void try_unlink(struct place p)
{
    if (EXPECT(unlink(p.path), error_unless_file(&p)))
        set_entry(p.entry, NULL);
}

// With two paths there may be two things wrong, and which is reported is anyone's choice.
static void try_link(struct place from)
{
    const struct place to = random_place();
    const bool allowed = !error_unless_file(&from) && !error_unless_absent(&to);

    // Both sides are 0 or 1 here, so EXPECT checks just whether the call succeeded, and gives true
    // even for a refused link. That is why `allowed` decides about the model.
    EXPECT(link(from.path, to.path) == 0, allowed);
    if (allowed)
        set_entry(to.entry, from.node);
}

static void try_rename(struct place from)
{
    const struct place to = random_place();
    // Two names of one file, or one path twice: rename then succeeds and does nothing, so both
    // names stay.
    const bool same = from.node && from.node == to.node;
    const bool allowed =
        from.node && !to.error && !holds_entry(from.node, to.entry) &&
        (!to.node || (to.node->is_dir == from.node->is_dir && !count_children(to.node)));

    EXPECT(rename(from.path, to.path) == 0, allowed || same);
    if (allowed && !same) {
        set_entry(to.entry, from.node);
        set_entry(from.entry, NULL);
    }
}

static void try_truncate(struct place p)
{
    const long size = below(MAX_SIZE);
    if (EXPECT(truncate(p.path, size), error_unless_file(&p)))
        resize(p.node, size);
}

static void try_open(struct place p)
{
    static const int choices[] = {0, O_CREAT, O_CREAT | O_APPEND, O_CREAT | O_EXCL, O_TRUNC};
    const int flags = O_RDWR | choices[below(5)];
    const bool creates = (flags & O_CREAT) && !error_unless_absent(&p);
    if (creates && !free_node())
        return;

    // With O_EXCL an existing directory gives EEXIST, not EISDIR, so that case is asked first.
    const int error = creates          ? 0
                      : flags & O_EXCL ? error_unless_absent(&p)
                                       : error_unless_file(&p);
    const int fd = open(p.path, flags, 0644);
    if (!EXPECT(fd < 0 ? -1 : 0, error))
        return;

    if (creates)
        create(&p, false);
    if (flags & O_TRUNC)
        resize(p.node, 0);

    struct open_file *f = &open_files[below(OPEN_FILES)];
    if (f->node) {
        EXPECT(close(f->fd), 0);
        f->node->opens--;
    }
    *f = (struct open_file){p.node, fd, flags, 0};
    p.node->opens++;
}

static void check_read(const struct node *n, long at, long size, long got)
{
    // With 100 bytes in the file, a read of 50 at 90 gives 10, and one at 200 gives 0.
    const long left = at < n->size ? n->size - at : 0;
    EXPECT(got, size < left ? size : left);
    EXPECT(memcmp(buf, n->data + at, got), 0);
}

static void use_open_file(struct open_file *f)
{
    struct node *n = f->node;
    const long size = 1 + below(below(2) ? 100 : sizeof(buf));
    const bool positioned = below(2);
    long at = positioned ? below(MAX_SIZE) : f->position;

    switch (below(5)) {
    case 0:
        f->position = below(MAX_SIZE);
        // The offset counts from the end and may be negative: with 100 bytes, position 30 is asked
        // for as -70. Positions past the end are allowed.
        EXPECT(lseek(f->fd, f->position - n->size, SEEK_END), f->position);
        return;
    case 1:
        resize(n, at);
        EXPECT(ftruncate(f->fd, at), 0);
        return;
    case 2: {
        const long got = positioned ? pread(f->fd, buf, size, at) : read(f->fd, buf, size);
        check_read(n, at, size, got);
        at += got;
        break;
    }
    default:
        // On Linux O_APPEND overrides even the offset of pwrite.
        at = f->flags & O_APPEND ? n->size : at;
        if (at + size > MAX_SIZE)
            return;

        // The bytes go into the model first and are written from there. A gap between the old end
        // and `at` is already zero in the model, as the hole must read.
        for (long i = 0; i < size; i++)
            n->data[at + i] = step + i * 7;
        EXPECT(positioned ? pwrite(f->fd, n->data + at, size, at)
                          : write(f->fd, n->data + at, size),
               size);
        at += size;
        resize(n, at > n->size ? at : n->size);
    }

    if (!positioned)
        f->position = at;
}

// Compares the whole tree and empties it, or renames would in time bury every node deeper than any
// random path reaches. `path` has room to grow.
static void check_and_empty(struct node *n, char *path)
{
    const struct stat st = lstat_of(path);
    EXPECT(S_ISDIR(st.st_mode), n->is_dir);

    if (!n->is_dir) {
        EXPECT(st.st_size, n->size);
        EXPECT(st.st_nlink, n->links);

        const int fd = OK(open(path, O_RDONLY));
        for (long at = 0; at < n->size; at += sizeof(buf))
            check_read(n, at, sizeof(buf), read(fd, buf, sizeof(buf)));
        OK(close(fd));
        return;
    }

    int listed = 0, subdirs = 0;
    DIR *dir = opendir(path);
    for (struct dirent *entry; (entry = readdir(dir)); listed++)
        CHECK(entry->d_name[0] == '.' || n->children[entry->d_name[0] - 'a']);
    OK(closedir(dir));
    // The 2 are "." and "..", so the test's directory must hold nothing else when it begins.
    EXPECT(listed, 2 + count_children(n));

    for (int i = 0; i < NAMES; i++)
        subdirs += n->children[i] && n->children[i]->is_dir;
    EXPECT(st.st_nlink, 2 + subdirs);

    char *end = path + strlen(path);
    for (int i = 0; i < NAMES; i++) {
        if (n->children[i]) {
            sprintf(end, "/%c", 'a' + i);
            // The child must be emptied first, as remove refuses a directory with entries. The
            // call also leaves `path` at the child's name again.
            check_and_empty(n->children[i], path);
            EXPECT(remove(path), 0);
            // A file that is still open lives on without a name, and its slot goes on being used.
            set_entry(&n->children[i], NULL);
        }
    }
    *end = '\0';
}

TEST(random_operations_agree_with_the_model)
{
    static void (*const by_path[])(struct place) = {
        try_mkdir, try_mkdir, try_rmdir,  try_unlink, try_unlink,   try_link,
        try_open,  try_open,  try_rename, try_rename, try_truncate,
    };

    for (step = 1; step <= STEPS; step++) {
        struct open_file *f = &open_files[below(OPEN_FILES)];

        if (f->node && below(3) == 0)
            use_open_file(f);
        else
            by_path[below(sizeof(by_path) / sizeof(*by_path))](random_place());

        // One ".", two characters for each of at most 48 nested directories and the final null: 98
        // bytes.
        if (step % 500 == 0)
            check_and_empty(&root, (char[2 * NODES + 2]){"."});
    }
}
