#include "xerender.h"

thread_local XeRender gGL;

void XeRender::syncMatrices()
{
    // No matrix stacks yet: nothing has changed.
}
