#pragma once

// Set-up and clean-up of the common library as a whole. The application
// object calls initClass when it is constructed and cleanupClass when it is
// destroyed, both on the main thread.

class XeCommon
{
public:
    // APR and its pools, the global timer, the main thread's identity and
    // the master statistics recorder. Calling it again creates nothing new.
    static void initClass();
    // Undoes initClass: the master recorder, the global timer, then APR.
    static void cleanupClass();
};
