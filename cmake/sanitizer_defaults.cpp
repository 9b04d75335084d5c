// Run-time options every sanitized program starts with (the environment's
// ASAN_OPTIONS adds to them and may override them).
//
// intercept_tls_get_addr=0: this toolchain's address sanitizer guesses the
// size of each dynamically loaded library's thread-local block from the two
// words before it whenever the block happens to start 16 bytes into a page,
// a layout of old C libraries. The blocks of today's C library are ordinary
// heap allocations, so now and then (the display driver's blocks, depending
// on what was allocated before) the leak checker at exit is handed a made-up
// range and its tracer dies on it ("Tracer caught signal 11"). Without the
// guess the blocks are scanned as the heap allocations they are.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
