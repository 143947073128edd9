#pragma once

// The far end of a circuit for the message system's tests: a UDP socket on
// 127.0.0.1 that builds its datagrams with the project's template builder
// over the same template text as the system under test, and reads what the
// system sends back with the template reader.

#include "udptestsocket.h"
#include "xemessagesystem.h"
#include "xemessagetestutil.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SimulatorStandIn
{
public:
    explicit SimulatorStandIn(const std::string& template_text)
        : mParsed(parseTemplates(template_text)), mMaps(mParsed), mBuilder(mMaps.byName),
          mReader(mMaps.byNumber)
    {
        for (const auto& t : mParsed.templates)
        {
            t->setHandlerFunc(&SimulatorStandIn::onReply, this);
        }
    }

    bool bound() const { return mSocket.bound(); }
    XeHost host() const { return mSocket.host(); }
    UdpTestSocket& socket() { return mSocket; }

    // Starts a message; the test adds its fields through the builder.
    XeTemplateMessageBuilder& start(const char* name, const char* block = nullptr)
    {
        mBuilder.newMessage(iname(name));
        if (block != nullptr)
        {
            mBuilder.nextBlock(iname(block));
        }
        return mBuilder;
    }
    XeTemplateMessageBuilder& builder() { return mBuilder; }

    // The message built so far as a datagram with the header's flags and
    // packet id, uncoded; the acknowledgement ids are appended when given.
    std::string packet(std::uint8_t flags = 0, std::uint32_t id = 1,
                       const std::vector<std::uint32_t>& acks = {})
    {
        std::vector<std::uint8_t> buffer(XeMessageSystem::MAX_BUFFER_SIZE, 0);
        const std::uint32_t size = mBuilder.buildMessage(buffer.data(), XeMessageSystem::MAX_BUFFER_SIZE, 0);
        mBuilder.clearMessage();
        std::string out(reinterpret_cast<const char*>(buffer.data()), size);
        out[0] = static_cast<char>(flags | (acks.empty() ? 0 : FLAG_ACKS));
        putId(out, 1, id);
        for (std::uint32_t ack : acks)
        {
            std::string bytes(4, '\0');
            putId(bytes, 0, ack);
            out += bytes;
        }
        if (!acks.empty())
        {
            out.push_back(static_cast<char>(acks.size()));
        }
        return out;
    }

    bool sendTo(const XeMessageSystem& system, const std::string& datagram) const
    {
        return mSocket.sendTo(static_cast<std::uint16_t>(system.getReceivePort()), datagram);
    }

    // The next datagram from the system, read as a message: its name, or
    // empty when none came or it did not decode. The check runs while the
    // message is current.
    std::string receive(const std::function<void(XeMessageReader&)>& check = {})
    {
        mLastDatagram = mSocket.receive();
        return read(mLastDatagram, check);
    }

    // Whether the system has sent anything that is waiting here now; loopback
    // delivers a datagram before the send returns.
    bool hasWaiting() const { return mSocket.hasWaiting(); }

    const std::string& lastDatagram() const { return mLastDatagram; }

    // The packet id in a datagram's header.
    static std::uint32_t idOf(const std::string& datagram)
    {
        std::uint32_t id = 0;
        for (std::size_t i = 1; i < 5 && i < datagram.size(); ++i)
        {
            id = (id << 8) | static_cast<std::uint8_t>(datagram[i]);
        }
        return id;
    }

private:
    static void putId(std::string& out, std::size_t at, std::uint32_t id)
    {
        for (int i = 0; i < 4; ++i)
        {
            out[at + static_cast<std::size_t>(i)] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
        }
    }

    std::string read(const std::string& datagram, const std::function<void(XeMessageReader&)>& check)
    {
        if (datagram.size() < static_cast<std::size_t>(MIN_VALID_PACKET_SIZE))
        {
            return std::string();
        }
        std::vector<std::uint8_t> bytes(datagram.begin(), datagram.end());
        std::int32_t size = static_cast<std::int32_t>(bytes.size());
        if ((bytes[0] & FLAG_ACKS) != 0)
        {
            size -= 1 + PACKET_ID_SIZE * bytes[static_cast<std::size_t>(size - 1)];
        }
        mCheck = check;
        mName.clear();
        const XeHost sender = XeHost(loopbackAddress(), 1);
        if (!mReader.validateMessage(bytes.data(), size, sender, true) ||
            !mReader.readMessage(bytes.data(), sender))
        {
            return std::string();
        }
        mReader.clearMessage();
        return mName;
    }

    static void onReply(XeMessageSystem*, void** user_data)
    {
        auto* self = static_cast<SimulatorStandIn*>(*user_data);
        self->mName = self->mReader.getMessageName();
        if (self->mCheck)
        {
            self->mCheck(self->mReader);
        }
    }

    UdpTestSocket mSocket;
    ParsedTemplates mParsed;
    TemplateMaps mMaps;
    XeTemplateMessageBuilder mBuilder;
    XeTemplateMessageReader mReader;
    std::function<void(XeMessageReader&)> mCheck;
    std::string mName;
    std::string mLastDatagram;
};
