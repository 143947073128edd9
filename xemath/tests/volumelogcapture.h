#pragma once

// The face tests still name the log fixture this way; it is the shared one.
#include "xelogcapture.h"

using VolumeLogTest = LogRecordsTest;
