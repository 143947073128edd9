// Deliberate faults. Run only under the sanitizer configuration, where each one
// must end the process with a report.
#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char**)
{
#if defined(XE_PROBE_heap_use_after_free)
    int* p = new int[4];
    delete[] p;
    return p[argc];
#elif defined(XE_PROBE_signed_overflow)
    volatile int big = INT_MAX;
    int r = big + argc;
    std::printf("%d\n", r);
    return 0;
#else
    return 0;
#endif
}
