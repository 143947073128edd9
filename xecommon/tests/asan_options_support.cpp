// The test configuration runs with fake stacks for stack-use-after-return
// detection (scripts/test.sh sets detect_stack_use_after_return=1). This makes
// that the default for these tests too, so that ctest run by hand agrees with
// the test script.
//
// It matters for coroutines: Boost.Context switches stacks without the
// sanitizer's fiber annotations, so an exception thrown on a coroutine stack
// cannot have the unwound frames' redzones cleared, and without fake stacks
// those stale redzones sit on the real coroutine stack and produce false
// reports. With fake stacks the frames' locals live off that stack.
// ASAN_OPTIONS, when set, still decides.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1";
}
