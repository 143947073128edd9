#include "xesdparser.h"

XeSDParser::XeSDParser() = default;

XeSDParser::~XeSDParser() = default;

int32_t XeSDParser::parse(std::istream& istr, XeSD& data, int64_t maxBytes, int32_t maxDepth)
{
    limitBytes = maxBytes != -1;
    bytesLeft = maxBytes;
    return doParse(istr, data, maxDepth);
}

int32_t XeSDParser::parseLines(std::istream& istr, XeSD& data)
{
    limitBytes = false;
    lineMode = true;
    return doParse(istr, data, -1);
}

void XeSDParser::doReset()
{
}
