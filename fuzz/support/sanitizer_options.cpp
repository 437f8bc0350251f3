// clang's driver puts libFuzzer's libstdc++ ahead of the shared sanitizer
// runtime among the program's libraries, and AddressSanitizer refuses to
// start unless its runtime comes first. The order is harmless here: the
// runtime still serves every allocation, since nothing before it in the list
// defines malloc.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }
