#pragma once

// Node classes register a factory under a path during program start; the
// first user of a service tree builds one node from each factory.

#include "xehttpnode.h"

#include <string>

class XeHTTPRegistrar
{
public:
    class NodeFactory
    {
    public:
        virtual ~NodeFactory() = default;
        // A new heap node that the caller owns.
        virtual XeHTTPNode* build() const = 0;
    };

    // Replaces a factory registered earlier under the same path. The
    // registry does not own the factory.
    static void registerFactory(const std::string& path, NodeFactory& factory);
    // Adds one node from each factory to the root, in path order.
    static void buildAllServices(XeHTTPNode& root);
};

// A static instance registers NODE under the path at program start.
template <class NODE>
class XeHTTPRegistration
{
public:
    explicit XeHTTPRegistration(const std::string& path) { XeHTTPRegistrar::registerFactory(path, mFactory); }

private:
    class ThisNodeFactory : public XeHTTPRegistrar::NodeFactory
    {
    public:
        XeHTTPNode* build() const override { return new NODE(); }
    };
    ThisNodeFactory mFactory;
};
