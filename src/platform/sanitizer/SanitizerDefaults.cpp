// AddressSanitizer's defaults for the project's programs and test programs
// (ASAN_OPTIONS still sets any flag for a run).
//
// intercept_tls_get_addr=0: the runtime's record of dynamic TLS blocks (the
// thread-local data of a library loaded with dlopen: Kel.so, the plug-ins it
// hosts and what they pull in) guesses an old C library's block layout when
// a block starts 16 bytes past a page boundary, which a block the allocator
// hands out does one time in 256. It then takes the allocator's chunk header
// for the block's start and size, and the leak check's tracer reads that
// bogus range and dies at the process's end ("Tracer caught signal 11:
// addr=0x1c8 ... LeakSanitizer has encountered a fatal error"). Without the
// record the blocks are still scanned, as the heap chunks they are, through
// the C library's table of them: the leak check sees every pointer it saw
// before, and reports every leak it reported.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
