// Leaks of the system's font library (its caches live to the end of the process) are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// ThreadSanitizer: Qt is not instrumented, and its queues (posted events, thread pool) are kept by its own
// futex-based locks, which ThreadSanitizer does not see. The allocations and copies Qt makes under them on
// two threads would be reported as races, so the calls from uninstrumented libraries are left out; the
// locks, threads and memory of the program's own code are checked in full.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
