// A minimal LEAP child: reads the host's framed binary messages on stdin and
// writes framed notation messages on stdout. The mode is the first argument:
//   ping                  ping the host's command pump and wait for the answer
//   post <pump> <value>   post the notation value on the named pump
//   line <text>           write a plain, unframed line (a protocol breach)
//   badprefix             write a message whose length prefix is not a number
//   badbody               write a message whose body does not parse
//   stderr <text>         write the text to standard error
// Results are reported on standard error, which the host logs.

#include "xesd.h"
#include "xesdnotationformatter.h"
#include "xesdnotationparser.h"
#include "xesdserialize.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace
{
// Longer messages than this are refused rather than buffered.
constexpr std::size_t MAX_MESSAGE = 1 << 20;
// Enough digits for MAX_MESSAGE; a longer prefix is a breach.
constexpr std::size_t MAX_DIGITS = 8;

// One "<len>:<body>" message from stdin; nothing at end of input or on a
// malformed frame.
std::optional<XeSD> readMessage()
{
    std::size_t length = 0;
    std::size_t digits = 0;
    for (;;)
    {
        const int c = std::cin.get();
        if (c == std::char_traits<char>::eof())
        {
            return std::nullopt;
        }
        if (c == ':' && digits > 0)
        {
            break;
        }
        if (c < '0' || c > '9' || ++digits > MAX_DIGITS)
        {
            std::cerr << "bad length prefix" << std::endl;
            return std::nullopt;
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (length > MAX_MESSAGE)
    {
        std::cerr << "message too long: " << length << std::endl;
        return std::nullopt;
    }
    std::string body(length, '\0');
    if (!std::cin.read(body.data(), static_cast<std::streamsize>(length)))
    {
        std::cerr << "short message" << std::endl;
        return std::nullopt;
    }
    std::istringstream in(body);
    XeSD message;
    if (!XeSDSerialize::deserialize(message, in, static_cast<int64_t>(length)))
    {
        std::cerr << "unparseable message" << std::endl;
        return std::nullopt;
    }
    return message;
}

void writeRaw(const std::string& body)
{
    std::cout << body.size() << ':' << body << std::flush;
}

void post(const std::string& pump, const XeSD& data)
{
    XeSD packet(XeSD::newMap());
    packet["pump"] = pump;
    packet["data"] = data;
    std::ostringstream out;
    XeSDNotationFormatter().format(packet, out);
    writeRaw(out.str());
}

int ping()
{
    const std::optional<XeSD> handshake = readMessage();
    if (!handshake)
    {
        return 1;
    }
    // The host's messages all arrive through its reply pump, which is where
    // the handshake came from.
    const std::string replyPump = handshake->get("pump").toString();
    const std::string command = handshake->get("data").get("command").toString();
    constexpr XeSD::Integer reqid = 29;
    XeSD request(XeSD::newMap());
    request["op"] = "ping";
    request["reqid"] = reqid;
    request["reply"] = replyPump;
    post(command, request);

    while (const std::optional<XeSD> message = readMessage())
    {
        const XeSD& data = message->get("data");
        if (data.hasKey("reqid") && data.get("reqid").toInteger() == reqid)
        {
            std::cerr << "pong " << reqid << std::endl;
            return 0;
        }
    }
    std::cerr << "no reply" << std::endl;
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "ping")
    {
        return ping();
    }
    if (mode == "post" && argc > 3)
    {
        std::istringstream in(argv[3]);
        XeSD data;
        if (XeSDNotationParser().parse(in, data, static_cast<int64_t>(in.str().size())) <= 0)
        {
            std::cerr << "bad notation" << std::endl;
            return 2;
        }
        post(argv[2], data);
        return 0;
    }
    if (mode == "line" && argc > 2)
    {
        std::cout << argv[2] << '\n' << std::flush;
        return 0;
    }
    if (mode == "badprefix")
    {
        std::cout << "x1:{}" << std::flush;
        return 0;
    }
    if (mode == "badbody")
    {
        writeRaw("{'pump':");
        return 0;
    }
    if (mode == "stderr" && argc > 2)
    {
        std::cerr << argv[2] << std::endl;
        return 0;
    }
    std::cerr << "usage: leapchild ping | post <pump> <notation> | line <text> | badprefix | badbody"
                 " | stderr <text>"
              << std::endl;
    return 2;
}
