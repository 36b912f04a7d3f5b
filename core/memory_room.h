// Room made ready before it is filled: a large buffer's pages mapped in at
// once, backed by huge pages where the system gives them, and the heap grown
// ahead at a program's start.
#pragma once

#include <cstddef>

namespace qv {

// Maps in the room of a large buffer that is about to be filled (n bytes from
// p), backed by huge pages where the system gives them, so that filling it
// does not fault page by page. A hint: buffers under 2 MiB, and systems that
// do not offer it, are left as they are.
void map_in_for_filling(char* p, std::size_t n);

// Grows the heap by n bytes (at most 16 MiB) at once and keeps that room for
// the allocations to come (freed room at the top of the heap is given back
// only past it); the room is mapped in as above by a thread of its own while
// the program goes on. For a program's start, before any other thread runs;
// does nothing where the C library is not glibc.
void map_in_heap(std::size_t n);

}  // namespace qv
