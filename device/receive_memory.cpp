// The receive buffers' memory (device/receive_buffer.h), mapped from the
// system rather than taken from the C library's heap, whose free lists keep
// what a freed burst held: an unmapped buffer is given back at once.
#include "device/receive_buffer.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace serial {
namespace receive_memory {

#if defined(_WIN32)

// Committed memory is backed only once a page is touched.
unsigned char* map(std::size_t bytes) {
    return static_cast<unsigned char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

unsigned char* extend(unsigned char*, std::size_t, std::size_t) { return nullptr; }

void unmap(unsigned char* block, std::size_t) { VirtualFree(block, 0, MEM_RELEASE); }

void discard(unsigned char* at, std::size_t bytes) {
    if (bytes == 0) return;
    // Decommitted pages leave the working set; committed again, they are
    // zeros that take no memory until written.
    if (VirtualFree(at, bytes, MEM_DECOMMIT)) VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE);
}

#else

unsigned char* map(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<unsigned char*>(block);
}

unsigned char* extend(unsigned char* block, std::size_t old_bytes, std::size_t bytes) {
#if defined(__linux__)
    // The pages move as they are: no byte is copied, and no second buffer is
    // ever held beside the first.
    void* moved = mremap(block, old_bytes, bytes, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : static_cast<unsigned char*>(moved);
#else
    (void)block;
    (void)old_bytes;
    (void)bytes;
    return nullptr;
#endif
}

void unmap(unsigned char* block, std::size_t bytes) { munmap(block, bytes); }

void discard(unsigned char* at, std::size_t bytes) {
    if (bytes == 0) return;
    // Private anonymous pages given back read as zeros, backed again when written.
    madvise(at, bytes, MADV_DONTNEED);
}

#endif

}  // namespace receive_memory
}  // namespace serial
