// Skin layering: a base XML file with a layer file merged over it, as a
// user's skin overrides the default one. The input holds both documents,
// separated by the first zero byte (no zero byte: the layer is empty).

#include "xefuzzsupport.h"
#include "xexmlnode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    const std::string_view input = xefuzz::asText(data, size);
    const size_t split = input.find('\0');
    const std::string_view base = input.substr(0, split);
    const std::string_view layer = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const std::string& basePath = xefuzz::scratchPath("base.xml");
    const std::string& layerPath = xefuzz::scratchPath("layer.xml");
    xefuzz::writeScratch(basePath, base);
    xefuzz::writeScratch(layerPath, layer);

    XeXMLNodePtr root;
    if (!XeXMLNode::getLayeredXMLNode(root, {basePath, layerPath}) || root.isNull())
    {
        return 0;
    }
    std::ostringstream out;
    root->writeToStream(out);
    return 0;
}
