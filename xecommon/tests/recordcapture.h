#pragma once

// Tests of other libraries include the log capture by this path; it lives
// with the shared test helpers now.
#include "xelogcapture.h"
