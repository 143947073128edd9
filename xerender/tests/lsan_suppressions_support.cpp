// The D-Bus library that the native video system opens keeps process-wide
// allocations until a shutdown call that the video system never makes; they
// are not this project's to free.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
