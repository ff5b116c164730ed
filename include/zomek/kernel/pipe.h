// A pipe: a byte ring between counted read and write ends.
// Every operation may sleep, so none is for interrupt handlers.

#pragma once

struct fs_handle;
struct pipe;

// A pipe with no ends yet. Once it has some, closing the last of them destroys it.
struct pipe *create_pipe();
void destroy_pipe(struct pipe *p);

// Like create_pipe(), null when memory runs out.
fs_handle *pipe_create_read_handle(struct pipe *p);
fs_handle *pipe_create_write_handle(struct pipe *p);
