// Settings files, which users edit by hand and which travel between
// installations: read into a group that already declares one setting of
// every type, as a definition file or a user file, and by the older reader;
// the group is then saved and the saved file read back.

#include "xecontrol.h"
#include "xefuzzsupport.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace
{
XeSD arrayOf(std::initializer_list<XeSD> values)
{
    XeSD array = XeSD::newArray();
    for (const XeSD& v : values)
    {
        array.pushBack(v);
    }
    return array;
}

void declareEveryType(XeControlGroup& group)
{
    const XeSD defaults[TYPE_COUNT] = {
        XeSD(7),                                       // TYPE_U32
        XeSD(-7),                                      // TYPE_S32
        XeSD(0.5),                                     // TYPE_F32
        XeSD(true),                                    // TYPE_BOOLEAN
        XeSD("text"),                                  // TYPE_STRING
        arrayOf({1.0, 2.0, 3.0}),                        // TYPE_VEC3
        arrayOf({1.0, 2.0, 3.0}),                        // TYPE_VEC3D
        arrayOf({0.0, 0.0, 0.0, 1.0}),                   // TYPE_QUAT
        arrayOf({0, 10, 10, 0}),                       // TYPE_RECT
        arrayOf({1.0, 1.0, 1.0, 1.0}),                   // TYPE_COL4
        arrayOf({1.0, 1.0, 1.0}),                        // TYPE_COL3
        XeSD::newMap(),                                // TYPE_XESD
    };
    for (int type = 0; type < TYPE_COUNT; ++type)
    {
        group.declareControl("Setting" + std::to_string(type), static_cast<eValueType>(type), defaults[type],
                             "declared for fuzzing", SANITY_TYPE_NONE, XeSD(), std::string(),
                             XeControlVariable::PERSIST_ALWAYS);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    const std::string& path = xefuzz::scratchPath("settings.xml");
    const std::string& savedPath = xefuzz::scratchPath("saved.xml");
    xefuzz::writeScratch(path, xefuzz::asText(data, size));

    for (bool definitions : {true, false})
    {
        XeControlGroup group("fuzzed settings");
        declareEveryType(group);
        group.loadFromFile(path, definitions, size % 2 == 0);
        group.valuesToXeSD(false);
        if (group.saveToFile(savedPath, false) > 0)
        {
            XeControlGroup reread("fuzzed settings reread");
            reread.loadFromFile(savedPath, true);
        }
    }
    XeControlGroup legacy("fuzzed legacy settings");
    legacy.loadFromFileLegacy(path, size % 2 == 0);
    return 0;
}
