#include "xehttpregistrar.h"

#include "xeerror.h"

#include <map>

namespace
{
// Created on first use, so registrations from any translation unit's static
// start-up find it ready.
std::map<std::string, XeHTTPRegistrar::NodeFactory*>& registry()
{
    static std::map<std::string, XeHTTPRegistrar::NodeFactory*> factories;
    return factories;
}
} // namespace

void XeHTTPRegistrar::registerFactory(const std::string& path, NodeFactory& factory)
{
    registry()[path] = &factory;
}

void XeHTTPRegistrar::buildAllServices(XeHTTPNode& root)
{
    for (const auto& [path, factory] : registry())
    {
        XE_DEBUGS("AppInit") << "XeHTTPRegistrar::buildAllServices adding node for path " << path;
        root.addNode(path, factory->build());
    }
}
