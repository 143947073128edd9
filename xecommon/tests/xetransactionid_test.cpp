#include "xetransactionid.h"

#include "xemd5.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(XeTransactionID, AssetIdIsTheDigestOfTransactionAndSession)
{
    XeTransactionID transaction;
    transaction.generate();
    ASSERT_TRUE(transaction.isNonZero());
    const XeUUID session("3c115e51-04f4-523c-9fa6-98aff1034730");

    unsigned char bytes[32];
    std::memcpy(bytes, transaction.mData, 16);
    std::memcpy(bytes + 16, session.mData, 16);
    XeMD5 digest;
    digest.update(bytes, sizeof(bytes));
    digest.finalize();
    XeUUID expected;
    digest.raw_digest(expected.mData);

    EXPECT_EQ(transaction.deriveAssetId(session), expected);
    // The order matters: the session is not the transaction.
    EXPECT_NE(XeTransactionID(session).deriveAssetId(transaction), expected);
}

TEST(XeTransactionID, NullTransactionGivesTheNullAsset)
{
    const XeTransactionID none;
    EXPECT_EQ(none.deriveAssetId(XeUUID("3c115e51-04f4-523c-9fa6-98aff1034730")), XeUUID::null);
    XeTransactionID some;
    some.generate();
    EXPECT_NE(some.deriveAssetId(XeUUID::null), XeUUID::null);
}

} // namespace
