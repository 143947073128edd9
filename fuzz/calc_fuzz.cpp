// The calculator behind numeric fields and the chat calculation command:
// whatever the user types is evaluated, with the panels' variables set.

#include "xecalc.h"
#include "xefuzzsupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    static XeCalc* calc = [] {
        XeCalc* instance = XeCalc::getInstance();
        instance->setVariable(XeCalc::X_POS, 128.f);
        instance->setVariable(XeCalc::Y_SCALE, 0.5f);
        instance->setVariable(XeCalc::HOLLOW, 0.f);
        return instance;
    }();
    const std::string expression(xefuzz::asText(data, size));
    XeCalc::F32 result = 0.f;
    const bool ok = calc->evalString(expression, result);
    xefuzz::require(ok || calc->getLastErrorPosition() <= expression.size(),
                    "an error position lies beyond the expression");
    return 0;
}
