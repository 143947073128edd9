#include "ndofdev.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// What a record holds of its device.
struct PlatformData
{
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickGUID guid{};
    std::int16_t type = 0;
    std::int16_t subtype = 0;
};

constexpr int NUM_AXES = 6;
constexpr int NUM_BUTTONS = 32;

bool sStartedJoysticks = false;
std::vector<NDOF_Device*> sDevices;
// The previous axis values for relative mode, shared by all devices.
std::int32_t sPreviousAxes[NUM_AXES] = {};

PlatformData* platform(const NDOF_Device* device)
{
    return device ? static_cast<PlatformData*>(device->private_data) : nullptr;
}

// -32768..32767 onto min..max, the ends onto the ends.
std::int32_t scaleAxis(std::int16_t raw, std::int32_t min, std::int32_t max)
{
    const std::int64_t span = std::int64_t(max) - min;
    return std::int32_t(min + (std::int64_t(raw) + 32768) * span / 65535);
}

// Opens the joystick at index into the record; false when it cannot be.
bool openJoystick(NDOF_Device* device, int index)
{
    if (index < 0 || index >= SDL_NumJoysticks())
    {
        return false;
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick)
    {
        return false;
    }
    PlatformData* data = platform(device);
    data->joystick = joystick;
    data->guid = SDL_JoystickGetGUID(joystick);
    const int type = SDL_JoystickGetType(joystick);
    data->type = std::int16_t(type & 0xFF);
    data->subtype = std::int16_t((type >> 8) & 0xFF);
    const char* name = SDL_JoystickName(joystick);
    std::snprintf(device->product, sizeof(device->product), "%s", name ? name : "");
    return true;
}

// After the device went away: opens it again once it is back, matched by its
// GUID.
void reopen(NDOF_Device* device)
{
    PlatformData* data = platform(device);
    SDL_JoystickClose(data->joystick);
    data->joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
    {
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        if (std::memcmp(&guid, &data->guid, sizeof(guid)) == 0)
        {
            data->joystick = SDL_JoystickOpen(i);
            return;
        }
    }
}
} // namespace

int ndof_init_library(NDOF_DeviceAddCallback, NDOF_DeviceRemovalCallback, void* param)
{
    std::fprintf(stderr, "libndofdev: initializing...\n");
    if (param && *static_cast<void**>(param))
    {
        return 0;
    }
    if (!sStartedJoysticks)
    {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        {
            std::fprintf(stderr, "libndofdev: Error initializing DirectInput: Direct8InputCreate failed.\n");
            return -1;
        }
        sStartedJoysticks = true;
    }
    return 0;
}

NDOF_Device* ndof_create_device()
{
    auto* device = static_cast<NDOF_Device*>(std::calloc(1, sizeof(NDOF_Device)));
    if (!device)
    {
        return nullptr;
    }
    device->btn_count = -1;
    device->max = 500;
    device->min = -500;
    device->private_data = new PlatformData();
    sDevices.push_back(device);
    return device;
}

int ndof_init_first(NDOF_Device* device, void* param)
{
    PlatformData* data = platform(device);
    if (!data)
    {
        return -1;
    }
    SDL_JoystickUpdate();
    const bool supplied = param && openJoystick(device, *static_cast<const std::int32_t*>(param));
    if (!supplied)
    {
        for (int i = 0; i < SDL_NumJoysticks() && !data->joystick; ++i)
        {
            openJoystick(device, i);
        }
    }
    if (!data->joystick)
    {
        return -1;
    }
    device->axes_count = NUM_AXES;
    device->btn_count = NUM_BUTTONS;
    device->valid = 1;
    std::fprintf(stderr,
                 "libndofdev: using device: manufacturer=%s; product=%s; axes_count=%d; btn_count=%d; "
                 "opaque=%p; valid=%d\n",
                 device->manufacturer, device->product, device->axes_count, device->btn_count,
                 static_cast<void*>(data), 1);
    return 0;
}

void ndof_poll(NDOF_Device* device)
{
    PlatformData* data = platform(device);
    if (!data || !data->joystick)
    {
        return;
    }
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(data->joystick))
    {
        // Lost: keep the last values and try to get the device back.
        reopen(device);
        return;
    }
    const int axesCount = std::min<int>(device->axes_count, NUM_AXES);
    for (int i = 0; i < axesCount; ++i)
    {
        const std::int16_t raw = i < SDL_JoystickNumAxes(data->joystick) ? SDL_JoystickGetAxis(data->joystick, i)
                                                                         : std::int16_t(0);
        const std::int32_t value = scaleAxis(raw, device->min, device->max);
        if (device->absolute)
        {
            device->axes[i] = value;
        }
        else
        {
            device->axes[i] = value - sPreviousAxes[i];
            sPreviousAxes[i] = value;
        }
    }
    const int buttonCount = std::min<int>(device->btn_count, NUM_BUTTONS);
    const int present = SDL_JoystickNumButtons(data->joystick);
    for (int i = 0; i < buttonCount; ++i)
    {
        device->buttons[i] = i < present && SDL_JoystickGetButton(data->joystick, i) == 1 ? 1 : 0;
    }
}

void ndof_print_device(FILE* stream, const NDOF_Device* device)
{
    if (!device)
    {
        std::fprintf(stream, "libndofdev: NULL device");
        return;
    }
    std::fprintf(stream,
                 "libndofdev: manufacturer=%s; product=%s; axes_count=%d; btn_count=%d; min=%ld; max=%ld; "
                 "absolute=%d; valid=%d; private_data=%p;\n",
                 device->manufacturer, device->product, device->axes_count, device->btn_count, long(device->min),
                 long(device->max), device->absolute, device->valid, device->private_data);
    if (const PlatformData* data = platform(device))
    {
        std::fprintf(stream, "type=%hd; subtype=%hd\n", data->type, data->subtype);
    }
}

void ndof_cleanup_library()
{
    for (NDOF_Device* device : sDevices)
    {
        PlatformData* data = platform(device);
        if (data && data->joystick)
        {
            SDL_JoystickClose(data->joystick);
        }
        delete data;
        std::free(device);
    }
    sDevices.clear();
    std::memset(sPreviousAxes, 0, sizeof(sPreviousAxes));
    if (sStartedJoysticks)
    {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        sStartedJoysticks = false;
    }
}
