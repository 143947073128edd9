#pragma once

// "libndofdev": opens one game controller or 3D mouse and reports six axes
// and up to 32 buttons as plain integers. The viewer's joystick code creates
// one device record, initialises it, polls it once per frame and reads the
// values. Devices come from SDL's joystick layer; diagnostics go to the
// standard error stream. Single-threaded: every call comes from the main
// loop.

#include <cstdint>
#include <cstdio>

struct NDOF_Device
{
    // X, Y, Z, rotation X, rotation Y, rotation Z, each within min..max.
    std::int32_t axes[6];
    // 1 pressed, 0 released.
    std::int32_t buttons[32];
    std::int16_t axes_count;
    std::int16_t btn_count;
    std::int32_t max;
    std::int32_t min;
    // Axes report positions; when 0, the change since the previous poll.
    std::uint8_t absolute;
    std::uint8_t valid;
    char manufacturer[256];
    char product[256];
    // The platform record (the open joystick and its type).
    void* private_data;
};

// Hot-plug callbacks; accepted and not used.
typedef int (*NDOF_DeviceAddCallback)(NDOF_Device* device);
typedef void (*NDOF_DeviceRemovalCallback)(NDOF_Device* device);

// Starts the joystick layer. param may point to a platform interface
// pointer supplied by the window; a null one (or none) means start our own.
// 0 on success, -1 on failure.
int ndof_init_library(NDOF_DeviceAddCallback addCallback, NDOF_DeviceRemovalCallback removalCallback,
                      void* param);
// A new record: zeroed but for btn_count -1, max 500, min -500. Freed by
// ndof_cleanup_library.
NDOF_Device* ndof_create_device();
// Opens a device for the record; set min, max and absolute first. param may
// point to the std::int32_t index of the joystick to open; when it is null or
// cannot be opened, the first attached joystick is used. 0 or -1.
int ndof_init_first(NDOF_Device* device, void* param);
// Reads the current state into axes and buttons.
void ndof_poll(NDOF_Device* device);
void ndof_print_device(FILE* stream, const NDOF_Device* device);
// Closes and frees every created device and stops the joystick layer.
void ndof_cleanup_library();
