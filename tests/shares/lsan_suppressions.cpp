// libsmbclient 4.17 loses one small talloc block (116 bytes) for every context it creates and
// frees, inside the library; the leak checker of the sanitizer build is told so here. Leaks of
// our own code are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libtalloc.so\n";
}
