#include "genericstreamingmessage.h"

#include "xemessagereader.h"
#include "xemessagestringtable.h"

#include <algorithm>
#include <vector>

void GenericStreamingMessage::unpack(XeMessageReader& msg)
{
    // Names are interned at each use: the table may be rebuilt.
    const char* method_data = xe_intern_message_name("MethodData");
    const char* data_block = xe_intern_message_name("DataBlock");
    const char* data_name = xe_intern_message_name("Data");

    msg.getU16(method_data, xe_intern_message_name("Method"), method);
    const std::int32_t size = msg.getSize(data_block, 0, data_name);
    // Read with no expected size, so that data shorter than the buffer is
    // not a size mismatch; the reader copies at most the buffer's size.
    std::vector<char> buffer(MAX_DATA_SIZE);
    msg.getBinaryData(data_block, data_name, buffer.data(), 0, 0, MAX_DATA_SIZE);
    const std::int32_t kept = std::clamp(size, 0, MAX_DATA_SIZE);
    data.assign(buffer.data(), static_cast<std::size_t>(kept));
}
