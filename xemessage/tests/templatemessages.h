#pragma once

// A builder and a reader over a test's own template text: the test builds a
// message, and the reader decodes it and runs the test's check while the
// message is current, as a handler would.

#include "xehost.h"
#include "xemessagetestutil.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TemplateMessages
{
public:
    explicit TemplateMessages(const char* text)
        : mParsed(parseTemplates(text)), mMaps(mParsed), mBuilder(mMaps.byName), mReader(mMaps.byNumber)
    {
        for (const auto& t : mParsed.templates)
        {
            t->setHandlerFunc(&TemplateMessages::handler, this);
        }
    }

    XeTemplateMessageBuilder& builder() { return mBuilder; }

    void newMessage(const char* name, const char* block)
    {
        mBuilder.newMessage(iname(name));
        mBuilder.nextBlock(iname(block));
    }

    // Builds the current message, reads it back and runs check on it; false
    // when the packet was not read.
    bool receive(const std::function<void(XeMessageReader&)>& check)
    {
        std::vector<std::uint8_t> packet(16384, 0);
        const std::uint32_t size = mBuilder.buildMessage(packet.data(), 16384, 0);
        packet.resize(size);
        mCheck = check;
        mCalls = 0;
        const XeHost sender(std::string("127.0.0.1:13000"));
        const bool read =
            mReader.validateMessage(packet.data(), static_cast<std::int32_t>(packet.size()), sender, false) &&
            mReader.readMessage(packet.data(), sender);
        mBuilder.clearMessage();
        return read && mCalls == 1;
    }

private:
    static void handler(XeMessageSystem*, void** user_data)
    {
        auto* self = static_cast<TemplateMessages*>(*user_data);
        ++self->mCalls;
        if (self->mCheck)
        {
            self->mCheck(self->mReader);
        }
    }

    ParsedTemplates mParsed;
    TemplateMaps mMaps;
    XeTemplateMessageBuilder mBuilder;
    XeTemplateMessageReader mReader;
    std::function<void(XeMessageReader&)> mCheck;
    int mCalls = 0;
};
