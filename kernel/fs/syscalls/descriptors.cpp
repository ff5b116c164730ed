// The descriptor table, and the system calls that fill and empty its slots.

#include "copy_path.h"

#include <zomek/kernel/fs/fd_table.h>
#include <zomek/kernel/fs/kernelfs.h>
#include <zomek/kernel/fs/record_lock.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/pipe.h>
#include <zomek/kernel/sync.h>

// Manages a process's table of open handles, where the descriptor is the index and null marks a
// free slot. Calls that fill a slot hold the process's fslock from the search until the handle is
// stored, so the number they found stays free. New handles come from the VFS or the pipe
// functions, and a slot in use is emptied through close_slot.
bool is_fd_in_valid_range(int fd)
{
    return fd >= 0 && fd < MAX_HANDLES;
}

fs_handle *get_fs_handle(int fd)
{
    // No need for the fslock: only the process's one task changes its slots, and this is it.
    return is_fd_in_valid_range(fd) ? get_curr_proc()->handles[fd] : nullptr;
}

// Gives the lowest free descriptor from `ge` up: with 0, 1, 2 and 4 in use, 0 leads to 3 and 4
// leads to 5. A `ge` outside the table gives -1, just as a full table does.
int get_free_handle_num_ge(process *pi, int ge)
{
    ASSERT(kmutex_is_curr_task_holding_lock(&pi->fslock));

    for (int fd = ge; is_fd_in_valid_range(fd); fd++)
        if (!pi->handles[fd])
            return fd;
    return -1;
}

int get_free_handle_num(process *pi)
{
    return get_free_handle_num_ge(pi, 0);
}

// Closing may sleep, so the slot is emptied first: it never shows a half-closed handle.
// Whichever descriptor of a file a process closes, its record locks on the file go with it.
static void close_slot(fs_handle *&slot)
{
    fs_handle *h = slot;
    slot = nullptr;
    // This needs the handle, so it comes before vfs_close, which may free it.
    release_record_locks(h);
    vfs_close(h);
}

void close_cloexec_handles(process *pi)
{
    kmutex_guard lock(&pi->fslock);

    for (fs_handle *&slot : pi->handles)
        if (slot && (slot->fd_flags & FD_CLOEXEC))
            close_slot(slot);
}

int sys_open(user_path upath, int flags, u32 mode)
{
    if (flags & O_ASYNC)
        return -EINVAL;
    // O_TMPFILE may share a bit with O_DIRECTORY, so all its bits must be present to count.
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return -EOPNOTSUPP;

    path_buf &path = scratch_path();
    if (int rc = copy_nonnull_path(path, upath))
        return rc;

    process *pi = get_curr_proc();
    kmutex_guard lock(&pi->fslock);

    // Found before the file is opened, so a full table fails without creating or truncating
    // anything.
    const int fd = get_free_handle_num(pi);
    if (fd < 0)
        return -EMFILE;

    fs_handle *h;
    // The umask clears bits: mode 0666 with umask 022 becomes 0644.
    if (int rc = vfs_open(path, &h, flags, mode & ~pi->umask))
        return rc;

    ASSERT(h != NULL);
    pi->handles[fd] = h;
    return fd;
}

int sys_creat(user_path path, u32 mode)
{
    return sys_open(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int sys_close(int fd)
{
    // This also checks the range, which keeps the index below within the table.
    if (!get_fs_handle(fd))
        return -EBADF;

    process *pi = get_curr_proc();
    kmutex_guard lock(&pi->fslock);
    close_slot(pi->handles[fd]);
    return 0;
}

int sys_dup2(int oldfd, int newfd)
{
    if (!is_fd_in_valid_range(oldfd) || !is_fd_in_valid_range(newfd))
        return -EBADF;

    process *pi = get_curr_proc();
    kmutex_guard lock(&pi->fslock);

    // Tested before newfd is touched, so a bad oldfd leaves newfd open.
    if (!pi->handles[oldfd])
        return -EBADF;
    // Without this, the handle would be closed just before it was to be copied.
    if (oldfd == newfd)
        return newfd;
    if (pi->handles[newfd])
        close_slot(pi->handles[newfd]);

    if (int rc = vfs_dup(pi->handles[oldfd], &pi->handles[newfd]))
        return rc;
    return newfd;
}

// Unlike dup2, a copy onto itself is a mistake, whether the descriptor is open or not.
int sys_dup3(int oldfd, int newfd, int flags)
{
    if (flags)
        return -ENOSYS;
    return oldfd == newfd ? -EINVAL : sys_dup2(oldfd, newfd);
}

int dup_to_free_slot(int fd, int lowest, u16 fd_flags)
{
    process *pi = get_curr_proc();
    kmutex_guard lock(&pi->fslock);

    const int newfd = get_free_handle_num_ge(pi, lowest);
    if (newfd < 0)
        return -EMFILE;

    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;
    if (int rc = vfs_dup(h, &pi->handles[newfd]))
        return rc;

    // Descriptor flags are set afresh on the copy. A plain dup passes 0, so its copy stays open
    // across exec even if the original does not.
    pi->handles[newfd]->fd_flags = fd_flags;
    return newfd;
}

int sys_dup(int fd)
{
    return dup_to_free_slot(fd, 0, 0);
}

int sys_pipe2(user_ptr<int> ufds, int flags)
{
    if (flags & ~O_CLOEXEC)
        return -EINVAL;

    process *pi = get_curr_proc();
    kmutex_guard lock(&pi->fslock);

    int fds[2];
    fds[0] = get_free_handle_num(pi);
    // If the first search failed, fds[0] is -1 and this one starts again at 0 and fails too, so
    // testing fds[1] covers both.
    fds[1] = get_free_handle_num_ge(pi, fds[0] + 1);
    if (fds[1] < 0)
        return -EMFILE;

    pipe *p = create_pipe();
    if (!p)
        return -ENOMEM;

    fs_handle *ends[2] = {pipe_create_read_handle(p), pipe_create_write_handle(p)};

    // The numbers are written to the user before either slot is filled, so a failed write leaves
    // the table as it was.
    if (int rc = ends[0] && ends[1] ? ufds.write(fds, 2) : -ENOMEM) {
        // Both creations were tried before the test, so either end may be null.
        for (fs_handle *end : ends)
            if (end)
                kfs_destroy_handle(end);
        destroy_pipe(p);
        return rc;
    }

    // Nothing from here on can fail, so the two ends enter the table together.
    for (int i = 0; i < 2; i++) {
        ends[i]->fd_flags = flags & O_CLOEXEC ? FD_CLOEXEC : 0;
        pi->handles[fds[i]] = ends[i];
    }
    return 0;
}

int sys_pipe(user_ptr<int> fds)
{
    return sys_pipe2(fds, 0);
}
