#pragma once

// A stand-in for the settings-control API on "XeViewerControl": answers
// {"op": "get", "group", "key"} from an in-memory map of controls, or with an
// "error" for a name it does not know.

#include "xeeventapi.h"

#include <map>
#include <string>
#include <utility>

class ViewerControlStub : public XeEventAPI
{
public:
    ViewerControlStub() : XeEventAPI("XeViewerControl", "settings for tests")
    {
        addMethod("get", "answers a control", &ViewerControlStub::get, requiredKeys());
    }

    void setControl(const std::string& group, const std::string& key, const XeSD& value)
    {
        mControls[{group, key}] = value;
    }

    void get(const XeSD& request)
    {
        Response response(XeSD(), request);
        auto found = mControls.find({request.at("group").toString(), request.at("key").toString()});
        if (found == mControls.end())
        {
            response.error("Unknown control " + request.at("key").toString());
            return;
        }
        response["name"] = request.at("key");
        response["type"] = "XeSD";
        response["value"] = found->second;
        response["comment"] = "for tests";
    }

private:
    static XeSD requiredKeys()
    {
        XeSD keys;
        keys["group"] = XeSD();
        keys["key"] = XeSD();
        return keys;
    }

    std::map<std::pair<std::string, std::string>, XeSD> mControls;
};
