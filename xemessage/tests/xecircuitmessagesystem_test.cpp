#include "xecircuitmessagesystem.h"

#include "circuittestcore.h"

#include <gtest/gtest.h>

#include <thread>

// A second message system on a thread of its own (a simulator stand-in in
// the viewer's process) must neither replace nor be replaced by the
// process-wide one.
TEST(CircuitMessageSystemSeam, ABoundThreadKeepsItsOwnSystemApartFromTheProcess)
{
    ensureAprReady();
    FakeCircuitCore process_core;
    ASSERT_EQ(get_circuit_message_system(), &process_core);

    XeCircuitMessageSystem* bound_at_first = &process_core;
    XeCircuitMessageSystem* bound_installed = nullptr;
    XeCircuitMessageSystem* bound_after_removal = &process_core;
    XeCircuitMessageSystem* unbound = nullptr;
    std::thread(
        [&]
        {
            bind_thread_circuit_message_system(true);
            bound_at_first = get_circuit_message_system();
            {
                FakeCircuitCore thread_core;
                bound_installed = get_circuit_message_system() == &thread_core ? &thread_core : nullptr;
            }
            bound_after_removal = get_circuit_message_system();
            bind_thread_circuit_message_system(false);
            unbound = get_circuit_message_system();
        })
        .join();

    EXPECT_EQ(bound_at_first, nullptr);
    EXPECT_NE(bound_installed, nullptr);
    EXPECT_EQ(bound_after_removal, nullptr);
    EXPECT_EQ(unbound, &process_core);
    EXPECT_EQ(get_circuit_message_system(), &process_core);
}
