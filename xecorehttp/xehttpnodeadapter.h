#pragma once

// A service node that answers POST by handing the request to a service
// object of another class, made fresh for each request. It accepts every
// name as a wildcard child. The owner of SERVICE defines post for it.

#include "xehttpnode.h"

template <class SERVICE>
class XeHTTPNodeAdapter : public XeHTTPNode
{
public:
    bool validate(const std::string&, XeSD&) const override { return true; }
    void post(ResponsePtr response, const XeSD& context, const XeSD& input) const override;
};
