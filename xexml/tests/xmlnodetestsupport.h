#pragma once

// Helpers shared by the node tree tests: parsing text, a fresh temporary
// directory, and collecting a node's children or attributes by name.

#include "xexmlnode.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

inline XeXMLNodePtr parseText(const std::string& text, bool expect_success = true)
{
    XeXMLNodePtr root;
    const bool parsed = XeXMLNode::parseBuffer(reinterpret_cast<const uint8_t*>(text.data()),
                                               static_cast<uint32_t>(text.size()), root, "test");
    EXPECT_EQ(parsed, expect_success) << text;
    return root;
}

inline std::vector<std::string> childNames(const XeXMLNodePtr& node)
{
    std::vector<std::string> names;
    for (XeXMLNodePtr child = node->getFirstChild(); child; child = child->getNextSibling())
    {
        names.emplace_back(child->getNameText());
    }
    return names;
}

inline std::vector<std::string> attributeNames(const XeXMLNodePtr& node)
{
    std::vector<std::string> names;
    for (const auto& [name, attribute] : node->getAttributes())
    {
        names.emplace_back(name->mString);
    }
    return names;
}

// The text of a record's message part, for comparing whole messages.
inline bool logged(const ScopedLogCapture& capture, const std::string& part)
{
    return capture.count(XeError::LEVEL_WARN, part) > 0;
}

class TempDirTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mDir.create("xexml")); }

    std::string writeFile(const std::string& name, const std::string& text) const
    {
        const std::string path = mDir.path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    TempTestDir mDir;
};
