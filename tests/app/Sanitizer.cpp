// Leaks of the system's font library (its caches live to the end of the process) are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
