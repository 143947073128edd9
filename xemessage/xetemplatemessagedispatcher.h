#pragma once

#include <string>

class XeSD;
class XeTemplateMessageReader;

// Reads template messages that arrive inside an XeSD body, as
// body -> binary-template-data, through the template reader.
class XeTemplateMessageDispatcher
{
public:
    explicit XeTemplateMessageDispatcher(XeTemplateMessageReader& reader) : mTemplateMessageReader(reader) {}

    void dispatch(const std::string& msg_name, const XeSD& message);

private:
    XeTemplateMessageReader& mTemplateMessageReader;
};
