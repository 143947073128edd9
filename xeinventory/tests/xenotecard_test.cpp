#include "xenotecard.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
const XeUUID kParent("22222222-0000-4000-8000-000000000022");
const XeUUID kAsset("a55e7a55-0000-4000-8000-0000000000a5");

XePointer<XeInventoryItem> makeItem(const char* id, const char* name)
{
    XePermissions p;
    p.init(XeUUID(), XeUUID(), XeUUID(), XeUUID());
    return new XeInventoryItem(XeUUID(id), kParent, p, kAsset, XeAssetType::AT_LANDMARK,
                               XeInventoryType::IT_LANDMARK, name, "", XeSaleInfo(), 0, 0);
}

std::string exported(const XeNotecard& card)
{
    std::ostringstream out;
    EXPECT_TRUE(card.exportStream(out));
    return out.str();
}

const std::string kHeader = "Marrow text version 2\n{\nXeEmbeddedItems version 1\n{\ncount 0\n}\n";

TEST(Notecard, TextOnlyCardIsWrittenByteExactly)
{
    XeNotecard card;
    card.setText("abc");
    EXPECT_EQ(exported(card), kHeader + "Text length 3\nabc}\n");
}

TEST(Notecard, EmptySlotsKeepTheirPositionsAndAreNotReadBack)
{
    XeNotecard card;
    card.setItems({makeItem("11111111-0000-4000-8000-000000000011", "Home"), nullptr,
                   makeItem("33333333-0000-4000-8000-000000000033", "Away")});
    card.setText("see \x01 here");
    const std::string text = exported(card);
    EXPECT_NE(text.find("count 3\n{\next char index 0\n\tinv_item\t0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t}\n}\n{\next char index 2\n\tinv_item\t0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ext char index 1"), std::string::npos);

    std::istringstream in(text);
    XeNotecard read;
    ASSERT_TRUE(read.importStream(in));
    ASSERT_EQ(read.getItems().size(), 2u);
    EXPECT_EQ(read.getItems()[0]->getName(), "Home");
    EXPECT_EQ(read.getItems()[1]->getName(), "Away");
    EXPECT_EQ(read.getItems()[1]->getAssetUUID(), kAsset);
    EXPECT_EQ(read.getText(), "see \x01 here");
    EXPECT_EQ(read.getVersion(), 2);
    EXPECT_EQ(read.getEmbeddedVersion(), 1);
}

TEST(Notecard, ReaderRejectsBadInputWithItsMessage)
{
    const std::string item_entry = "{\next char index 0\n\tinv_item\t0\n\t{\n\t\tname\tx|\n\t}\n}\n";
    const struct
    {
        const char* label;
        std::string text;
        bool ok;
        const char* message;
        std::string want_text;
    } cases[] = {
        {"version 1 reads",
         "Marrow text version 1\n{\nXeEmbeddedItems version 1\n{\ncount 0\n}\nText length 2\nhi}\n", true,
         nullptr, "hi"},
        {"version 3", "Marrow text version 3\n{\n", false, "Invalid Marrow text file version: 3", "old"},
        {"bad header", "Notes version 2\n", false, "Invalid Marrow text file header ", "old"},
        {"missing brace", "Marrow text version 2\nXeEmbeddedItems", false, "Invalid Marrow text file format",
         "old"},
        {"embedded version", "Marrow text version 2\n{\nXeEmbeddedItems version 2\n", false,
         "Invalid XeEmbeddedItems version: 2", "old"},
        {"negative count", "Marrow text version 2\n{\nXeEmbeddedItems version 1\n{\ncount -1\n", false,
         "Invalid XeEmbeddedItems count value: -1", "old"},
        // A count far beyond the entries present: nothing is sized by it,
        // and the block may close early (empty slots have no entry).
        {"huge count",
         "Marrow text version 2\n{\nXeEmbeddedItems version 1\n{\ncount 2000000000\n" + item_entry +
             "}\nText length 2\nhi}\n",
         true, nullptr, "hi"},
        {"entry cut short",
         "Marrow text version 2\n{\nXeEmbeddedItems version 1\n{\ncount 2\n" + item_entry + "x", false,
         "Invalid XeEmbeddedItems file format: missing {", "old"},
        {"missing inv_item",
         "Marrow text version 2\n{\nXeEmbeddedItems version 1\n{\ncount 1\n{\next char index 0\n}\n", false,
         "Invalid XeEmbeddedItems file format: missing inv_item", "old"},
        {"long item line",
         "Marrow text version 2\n{\nXeEmbeddedItems version 1\n{\ncount 1\n{\next char index "
         "0\n\tinv_item\t0\n\t{\n"
         "\t\tname\t" +
             std::string(300, 'n') + "|\n\t}\n}\n}\n",
         false, "Invalid XeEmbeddedItems file format: missing }", "old"},
        {"no length", kHeader + "Text size 2\nhi}\n", false, "Invalid Marrow text length field", "old"},
        {"at the maximum", kHeader + "Text length 8\n12345678}\n", true, nullptr, "12345678"},
        {"over the maximum", kHeader + "Text length 9\n123456789}\n", false, "Invalid Marrow text length: 9",
         "old"},
        {"negative length", kHeader + "Text length -1\n}\n", false, "Invalid Marrow text length: -1", "old"},
        {"cut text", kHeader + "Text length 6\nabc", false,
         "Invalid Marrow text: text shorter than text length: 6", "old"},
        {"zero byte", kHeader + "Text length 5\nab" + std::string(1, '\0') + "cd}\n", true, nullptr, "ab"},
    };
    for (const auto& c : cases)
    {
        ScopedLogCapture log;
        XeNotecard card(8);
        card.setText("old");
        std::istringstream in(c.text);
        EXPECT_EQ(card.importStream(in), c.ok) << c.label;
        EXPECT_EQ(card.getText(), c.want_text) << c.label;
        if (c.message)
        {
            EXPECT_EQ(log.count(XeError::LEVEL_WARN, c.message), 1u) << c.label;
        }
        else
        {
            EXPECT_EQ(log.count(XeError::LEVEL_WARN), 0u) << c.label;
        }
    }
}

TEST(Notecard, ItemsReadBeforeAFaultStayListed)
{
    XeNotecard source;
    source.setItems({makeItem("11111111-0000-4000-8000-000000000011", "One")});
    std::string text = exported(source);
    text.resize(text.find("Text length")); // cut after the items block
    XeNotecard card;
    std::istringstream in(text);
    EXPECT_FALSE(card.importStream(in));
    ASSERT_EQ(card.getItems().size(), 1u);
    EXPECT_EQ(card.getItems()[0]->getName(), "One");
}
} // namespace
