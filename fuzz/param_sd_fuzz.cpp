// Parameter blocks filled from structured values (UI and window settings
// read from files and replies): the input is read as a serialized value,
// applied to a block with a member of every kind, written back and applied
// again.

#include "xedate.h"
#include "xefuzzsupport.h"
#include "xeparamsdparser.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <cstddef>
#include <cstdint>

using namespace XeInitParam;

namespace
{
struct Entry : Block<Entry>
{
    Optional<std::string> name{"name"};
    Optional<bool> visible{"visible"};
    Optional<int32_t> order{"order", 3};
};

struct Choice : ChoiceBlock<Choice>
{
    Alternative<std::string> label{"label"};
    Alternative<int32_t> number{"number"};
    Alternative<Entry> entry{"entry"};
};

struct Everything : Block<Everything>
{
    Mandatory<std::string> name{"name"};
    Optional<bool> visible{"visible"};
    Optional<Flag> marker{"marker"};
    Optional<int32_t> number{"number", 5};
    Optional<uint32_t> mask{"mask"};
    Optional<float> scale{"scale"};
    Optional<double> ratio{"ratio"};
    Optional<XeUUID> id{"id"};
    Optional<XeDate> when{"when"};
    Optional<XeURI> link{"link"};
    Optional<XeSD> extra{"extra"};
    Optional<Entry> main{"main"};
    Optional<Choice> choice{"choice"};
    Multiple<Entry> entries{"entry"};
    Multiple<std::string, AtLeast<1>> words{"word"};
    Multiple<int32_t, AtMost<4>> numbers{"numbers"};

    Everything() { addSynonym(number, "count"); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    XeSD value;
    if (!xefuzz::readValue(xefuzz::asText(data, size), value))
    {
        return 0;
    }
    Everything block;
    XeParamSDParser parser;
    parser.fromSD(value, block, size % 2 == 0);
    block.validateBlock(false);

    XeSD written;
    XeParamSDParser().toSD(written, block);
    Everything again;
    XeParamSDParser().fromSD(written, again, true);

    // Reading over a filled block merges into it.
    parser.fromSD(value, again, true);
    return 0;
}
