#pragma once

// The per-thread immediate-mode renderer. So far only the matrix upload that
// every vertex-buffer draw runs first.
class XeRender
{
public:
    // Sends the bound program the matrices that changed since its last draw.
    void syncMatrices();
};

extern thread_local XeRender gGL;
