#include "xedispatcher.h"

#include "sdtestutil.h"
#include "xelogcapture.h"
#include "xesdmessagereader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct RecordingHandler : public XeDispatchHandler
{
    explicit RecordingHandler(bool result) : mResult(result) {}
    bool operator()(const XeDispatcher*, const std::string& key, const XeUUID& invoice,
                    const sparam_t& strings) override
    {
        mKey = key;
        mInvoice = invoice;
        mStrings = strings;
        ++mCalls;
        return mResult;
    }
    bool mResult;
    int mCalls = 0;
    std::string mKey;
    XeUUID mInvoice;
    sparam_t mStrings;
};

// A generic message in its structured form, with the parameters as bytes
// or as strings.
XeSD genericMessage(const std::vector<XeSD>& parameters)
{
    XeSD method = XeSD::newMap();
    method.insert("Method", XeSD("estateupdateinfo"));
    method.insert("Invoice", XeSD(XeUUID("00000000-0000-0000-0000-0000000000aa")));
    XeSD method_data = XeSD::newArray();
    method_data.pushBack(method);
    XeSD params = XeSD::newArray();
    for (const XeSD& p : parameters)
    {
        XeSD instance = XeSD::newMap();
        instance.insert("Parameter", p);
        params.pushBack(instance);
    }
    XeSD message = XeSD::newMap();
    message.insert("MethodData", method_data);
    message.insert("ParamList", params);
    return message;
}

class DispatcherTest : public LogRecordsTest
{
};
} // namespace

TEST_F(DispatcherTest, HandlersAreReplacedAndRemovedByName)
{
    XeDispatcher dispatcher;
    RecordingHandler first(true);
    RecordingHandler second(false);
    EXPECT_EQ(dispatcher.addHandler("method", &first), nullptr);
    EXPECT_EQ(dispatcher.addHandler("method", &second), &first);
    EXPECT_FALSE(dispatcher.dispatch("method", XeUUID(), {"a"}));
    EXPECT_EQ(second.mCalls, 1);
    EXPECT_EQ(first.mCalls, 0);
    EXPECT_EQ(dispatcher.addHandler("method", nullptr), &second);
    EXPECT_FALSE(dispatcher.isHandlerPresent("method"));

    EXPECT_FALSE(dispatcher.dispatch("method", XeUUID(), {}));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Unable to find handler for Generic message: method"), 1u);
}

TEST_F(DispatcherTest, ParametersLoseOnlyAFinalZeroAndStayWithin254Bytes)
{
    const std::string long_parameter(255, 'p');
    XeSDMessageReader reader;
    reader.setMessage("GenericMessage", genericMessage({binaryOf(std::string("ab\0", 3)), binaryOf("ab"),
                                                        binaryOf(""), binaryOf(long_parameter)}));
    std::string method;
    XeUUID invoice;
    XeDispatcher::sparam_t parameters;
    ASSERT_TRUE(XeDispatcher::unpackMessage(reader, method, invoice, parameters));
    EXPECT_EQ(method, "estateupdateinfo");
    EXPECT_EQ(invoice, XeUUID("00000000-0000-0000-0000-0000000000aa"));
    EXPECT_EQ(parameters, (XeDispatcher::sparam_t{"ab", "ab", "", std::string(254, 'p')}));

    XeDispatcher dispatcher;
    RecordingHandler handler(true);
    dispatcher.addHandler(method, &handler);
    EXPECT_TRUE(dispatcher.dispatch(method, invoice, parameters));
    EXPECT_EQ(handler.mStrings, parameters);
    EXPECT_EQ(handler.mInvoice, invoice);
}

TEST_F(DispatcherTest, LargeMessageParametersAreStrings)
{
    XeSDMessageReader reader;
    reader.setMessage("LargeGenericMessage", genericMessage({XeSD(std::string(1000, 'x')), XeSD("two")}));
    std::string method;
    XeUUID invoice;
    XeDispatcher::sparam_t parameters;
    ASSERT_TRUE(XeDispatcher::unpackLargeMessage(reader, method, invoice, parameters));
    EXPECT_EQ(parameters, (XeDispatcher::sparam_t{std::string(1000, 'x'), "two"}));
}
