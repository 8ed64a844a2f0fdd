// Loads a library with thread-local data so that its dynamic TLS block starts
// 16 bytes past a page boundary, prints the block's page offset and ends
// through exit, where the leak check runs.
//
//   kel_tls_edge LIBRARY [leak]     leak: also drops a block of 77 bytes
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Kept reachable: the leak check must find nothing here.
void* kept[1 << 20];

// Where dropBlock puts its block for a moment.
void* volatile droppedSlot = nullptr;

// A block of 77 bytes that nothing points to once this returns.
__attribute__((noinline)) void dropBlock()
{
    droppedSlot = std::malloc(77);
    droppedSlot = nullptr;
}

// Overwrites the stack below the caller, where the dropped block's address
// may linger and the leak check, which runs deeper, would read it.
__attribute__((noinline)) void wipeStack()
{
    volatile char area[16384];
    for (char& byte : const_cast<char(&)[16384]>(area))
        byte = 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 66;
    }
    auto touch = reinterpret_cast<char* (*)()>(dlsym(library, "tlsBlockTouch"));
    if (!touch)
        return 66;
    // The allocator hands out the chunks of one size class one after the
    // other: take the ones of the block's class until the next one starts 16
    // bytes past a page boundary; the library's block, allocated at its first
    // access, is the next.
    std::size_t count = 0;
    std::uintptr_t stride = 0;
    while (count < sizeof kept / sizeof kept[0]) {
        void* chunk = std::malloc(32);
        kept[count++] = chunk;
        const auto at = reinterpret_cast<std::uintptr_t>(chunk);
        if (count > 1) {
            const auto before = reinterpret_cast<std::uintptr_t>(kept[count - 2]);
            stride = at > before ? at - before : 0;
        }
        if (stride && (at + stride) % 4096 == 16)
            break;
    }
    const auto block = reinterpret_cast<std::uintptr_t>(touch());
    std::printf("page offset %lu\n", static_cast<unsigned long>(block % 4096));
    if (argc > 2) {
        dropBlock();
        wipeStack();
    }
    std::fflush(stdout);
    std::exit(0);
}
