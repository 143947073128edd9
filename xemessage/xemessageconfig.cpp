#include "xemessageconfig.h"

#include "xeerror.h"
#include "xefile.h"
#include "xesdxmlparser.h"

#include <memory>

namespace
{
const char* const CONFIG_FILE_NAME = "message.xml";

std::string sServerName;
std::string sConfigDir;
XeMessageConfig::MessageBansSetter sBansSetter;
std::unique_ptr<XeMessageConfigFile> sConfigFile;

std::string configPath()
{
    return sConfigDir + "/" + CONFIG_FILE_NAME;
}

// The one configuration file object, created (and so loaded) on first use.
XeMessageConfigFile& configFile()
{
    if (!sConfigFile)
    {
        sConfigFile = std::make_unique<XeMessageConfigFile>(configPath());
    }
    sConfigFile->checkAndReload();
    return *sConfigFile;
}

XeMessageConfig::Flavor flavorFromString(const std::string& flavor)
{
    if (flavor == "xesd")
    {
        return XeMessageConfig::XESD_FLAVOR;
    }
    if (flavor == "template")
    {
        return XeMessageConfig::TEMPLATE_FLAVOR;
    }
    return XeMessageConfig::NO_FLAVOR;
}
} // namespace

// ---------------------------------------------------------------------------
// XeMessageConfigFile

XeMessageConfigFile::XeMessageConfigFile(const std::string& filename, float refresh_seconds)
    : XeLiveFile(filename, refresh_seconds)
{
    reloadIfChanged();
}

bool XeMessageConfigFile::loadFile()
{
    XeSD config;
    xeifstream file(filename());
    if (file.is_open())
    {
        XE_DEBUGS("AppInit") << "Loading message.xml file at " << filename();
        XeSDXMLParser parser(false);
        if (parser.parse(file, config, -1) == XeSDParser::FAILED)
        {
            config.clear();
        }
    }
    // A root that is not a map is as unusable as none.
    if (!config.isMap())
    {
        XE_INFOS("AppInit") << "XeMessageConfigFile::loadFile: file missing, ill-formed,"
                            << " or simply undefined; not changing the file";
        return false;
    }

    mServerDefaultFlavor = config.get("serverDefaults").get(XeMessageConfig::getServerName()).toString();
    mMaxQueuedEvents = config.hasKey("maxQueuedEvents") ? config.get("maxQueuedEvents").toInteger() : 100;
    mMessages = config.get("messages");
    loadCapBans(config);
    loadMessageBans(config);
    return true;
}

void XeMessageConfigFile::loadCapBans(const XeSD& config)
{
    const XeSD bans = config.get("capBans");
    if (!bans.isMap())
    {
        XE_INFOS("AppInit") << "XeMessageConfigFile::loadCapBans: missing capBans section";
        return;
    }
    mCapBans = bans;
    XE_DEBUGS("AppInit") << "XeMessageConfigFile::loadCapBans: " << bans.size() << " ban tests";
}

void XeMessageConfigFile::loadMessageBans(const XeSD& config)
{
    const XeSD bans = config.get("messageBans");
    if (!bans.isMap())
    {
        XE_INFOS("AppInit") << "XeMessageConfigFile::loadMessageBans: missing messageBans section";
        return;
    }
    XeMessageConfig::setMessageBans(bans.get("trusted"), bans.get("untrusted"));
}

// ---------------------------------------------------------------------------
// XeMessageConfig

void XeMessageConfig::setMessageBansSetter(MessageBansSetter setter)
{
    sBansSetter = std::move(setter);
}

void XeMessageConfig::setMessageBans(const XeSD& trusted, const XeSD& untrusted)
{
    if (sBansSetter)
    {
        sBansSetter(trusted, untrusted);
    }
}

const std::string& XeMessageConfig::getServerName()
{
    return sServerName;
}

void XeMessageConfig::initClass(const std::string& server_name, const std::string& config_dir)
{
    sServerName = server_name;
    sConfigDir = config_dir;
    XE_DEBUGS("AppInit") << "XeMessageConfig::initClass config file " << config_dir << "/"
                         << CONFIG_FILE_NAME;
    sConfigFile = std::make_unique<XeMessageConfigFile>(configPath());
}

XeMessageConfig::Flavor XeMessageConfig::getServerDefaultFlavor()
{
    return flavorFromString(configFile().getServerDefaultFlavor());
}

XeMessageConfig::Flavor XeMessageConfig::getMessageFlavor(const std::string& msg_name)
{
    // Look-ups never add an entry: only listed messages are valid on the
    // structured-value path.
    const XeSD flavor = configFile().getMessages().get(msg_name).get("flavor");
    return flavor.isString() ? flavorFromString(flavor.stringRef()) : NO_FLAVOR;
}

XeMessageConfig::SenderTrust XeMessageConfig::getSenderTrustedness(const std::string& msg_name)
{
    const XeSD config = configFile().getMessages().get(msg_name);
    if (!config.hasKey("trusted-sender"))
    {
        return NOT_SET;
    }
    return config.get("trusted-sender").toBoolean() ? TRUSTED : UNTRUSTED;
}

bool XeMessageConfig::isValidMessage(const std::string& msg_name)
{
    if (sServerName.empty())
    {
        XE_ERRS() << "XeMessageConfig::initClass() not called";
    }
    return configFile().getMessages().hasKey(msg_name);
}
