#pragma once

// A BufferArray owned by a test: released when the test lets go of it.

#include "bufferarray.h"

#include <memory>

struct BufferArrayReleaser
{
    void operator()(XeCore::BufferArray* array) const { array->release(); }
};
using ArrayPtr = std::unique_ptr<XeCore::BufferArray, BufferArrayReleaser>;
