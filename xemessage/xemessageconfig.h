#pragma once

// The message configuration file "message.xml": per message name, the wire
// flavour to build it in (template UDP or structured value over HTTP) and
// whether it may only come from a trusted sender; the default flavour per
// server kind; and the messages banned on trusted and untrusted circuits.
// The file is reread when it changes on disk, at most every 5 seconds; a
// missing or broken file never replaces a good configuration.

#include "xelivefile.h"
#include "xesd.h"

#include <cstdint>
#include <functional>
#include <string>

class XeMessageConfigFile : public XeLiveFile
{
public:
    // Loads the file at once.
    explicit XeMessageConfigFile(const std::string& filename, float refresh_seconds = 5.f);

    // Rereads the file when it changed since the last check and a refresh
    // period has passed.
    void checkAndReload() { reloadIfChanged(); }

    const XeSD& getMessages() const { return mMessages; }
    const std::string& getServerDefaultFlavor() const { return mServerDefaultFlavor; }
    const XeSD& getCapBans() const { return mCapBans; }
    std::int32_t getMaxQueuedEvents() const { return mMaxQueuedEvents; }

protected:
    bool loadFile() override;

private:
    void loadCapBans(const XeSD& config);
    void loadMessageBans(const XeSD& config);

    XeSD mMessages;
    std::string mServerDefaultFlavor;
    XeSD mCapBans;
    std::int32_t mMaxQueuedEvents = 100;
};

class XeMessageConfig
{
public:
    // Flavour values.
    enum Flavor : std::int32_t
    {
        NO_FLAVOR = 0,
        XESD_FLAVOR = 1,
        TEMPLATE_FLAVOR = 2
    };
    // Sender trust values.
    enum SenderTrust : std::int32_t
    {
        NOT_SET = 0,
        UNTRUSTED = 1,
        TRUSTED = 2
    };

    // The message system marks the named messages banned on trusted or
    // untrusted circuits; it installs this while it exists, and each load
    // of a "messageBans" section calls it.
    using MessageBansSetter = std::function<void(const XeSD& trusted, const XeSD& untrusted)>;
    static void setMessageBansSetter(MessageBansSetter setter);

    // Stores the server name and the directory of "message.xml" and loads
    // the file.
    static void initClass(const std::string& server_name, const std::string& config_dir);

    static Flavor getServerDefaultFlavor();
    // NO_FLAVOR when the message or its "flavor" is absent.
    static Flavor getMessageFlavor(const std::string& msg_name);
    static SenderTrust getSenderTrustedness(const std::string& msg_name);
    // Whether the configuration lists the message. Asking before initClass
    // is a programming error.
    static bool isValidMessage(const std::string& msg_name);

    // The configured server name, for the file object's load.
    static const std::string& getServerName();
    static void setMessageBans(const XeSD& trusted, const XeSD& untrusted);
};
