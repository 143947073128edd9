#include "xexmlparser.h"

#include "../../xecommon/tests/recordcapture.h"
#include "../../xefilesystem/tests/testdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records every event as a line, with the depth where it matters.
class RecordingParser : public XeXmlParser
{
public:
    std::vector<std::string> events;
    std::string defaults;

protected:
    void startElement(const char* name, const char** atts) override
    {
        std::string line = "start " + std::string(name) + " " + std::to_string(getDepth());
        for (const char** att = atts; att[0]; att += 2)
        {
            line += std::string(" ") + att[0] + "=" + att[1];
        }
        events.push_back(line);
    }
    void endElement(const char* name) override
    {
        events.push_back("end " + std::string(name) + " " + std::to_string(getDepth()));
    }
    void characterData(const char* s, int32_t len) override
    {
        // expat may split text; adjacent pieces are joined.
        const std::string text(s, static_cast<size_t>(len));
        if (!events.empty() && events.back().rfind("text ", 0) == 0)
        {
            events.back() += text;
        }
        else
        {
            events.push_back("text " + text);
        }
    }
    void processingInstruction(const char* target, const char* data) override
    {
        events.push_back("pi " + std::string(target) + " " + data);
    }
    void comment(const char* data) override { events.push_back("comment " + std::string(data)); }
    void startCdataSection() override { events.push_back("cdata-start " + std::to_string(getDepth())); }
    void endCdataSection() override { events.push_back("cdata-end " + std::to_string(getDepth())); }
    void defaultData(const char* s, int32_t len) override { defaults.append(s, static_cast<size_t>(len)); }
    void unparsedEntityDecl(const char* entity_name, const char*, const char* system_id, const char*,
                            const char* notation_name) override
    {
        events.push_back("unparsed " + std::string(entity_name) + " " + system_id + " " + notation_name);
    }
};

class XmlParserTest : public TestDirFixture
{
};

TEST_F(XmlParserTest, DeliversEveryEventInDocumentOrder)
{
    makeFile("doc.xml",
             "<?xml version=\"1.0\"?>\n"
             "<!DOCTYPE r [\n"
             "  <!ENTITY e \"ent\">\n"
             "  <!NOTATION png SYSTEM \"image/png\">\n"
             "  <!ENTITY pic SYSTEM \"pic.png\" NDATA png>\n"
             "]>\n"
             "<r a=\"1\" b=\"x &amp; y\"><!--note--><?tool run?><s>x&e;<![CDATA[<cd>]]></s><t/></r>");
    RecordingParser parser;
    ScopedLogCapture log;
    ASSERT_TRUE(parser.parseFile(path("doc.xml")));
    EXPECT_EQ(log.count(XeError::LEVEL_WARN), 0u);
    EXPECT_STREQ(parser.getErrorString(), "no error");

    const std::vector<std::string> expected = {
        "unparsed pic pic.png png",
        "start r 0 a=1 b=x & y",
        "comment note",
        "pi tool run",
        "start s 1",
        "text xent",     // the internal entity arrives expanded, as text
        "cdata-start 3", // a section counts as one more level while it lasts
        "text <cd>",
        "cdata-end 3",
        "end s 1", // and leaves the depth as it found it
        "start t 1",
        "end t 1",
        "end r 0",
    };
    EXPECT_EQ(parser.events, expected);
    EXPECT_EQ(parser.defaults.find("&e;"), std::string::npos);
    EXPECT_NE(parser.defaults.find("DOCTYPE"), std::string::npos);
}

TEST_F(XmlParserTest, FailuresOutsideExpatReportTheirOwnText)
{
    makeFile("empty.xml", "");
    struct Case
    {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {path("missing.xml"), "Couldn't open file " + path("missing.xml")},
        {path("empty.xml"), "Error while reading file  " + path("empty.xml")},
    };
    for (const Case& c : cases)
    {
        RecordingParser parser;
        ScopedLogCapture log;
        EXPECT_FALSE(parser.parseFile(c.file));
        EXPECT_EQ(std::string(parser.getErrorString()), c.message);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, c.message), 1u);
        EXPECT_TRUE(parser.events.empty());
    }
}

TEST_F(XmlParserTest, SyntaxErrorGivesExpatsMessageAndLine)
{
    makeFile("bad.xml", "<a>\n<b/>\n<c></d>\n</a>\n");
    RecordingParser parser;
    ScopedLogCapture log;
    EXPECT_FALSE(parser.parseFile(path("bad.xml")));
    EXPECT_EQ(parser.getCurrentLineNumber(), 3);
    EXPECT_STREQ(parser.getErrorString(), "mismatched tag");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Error while parsing file  " + path("bad.xml")), 1u);
    // What came before the error was delivered.
    ASSERT_GE(parser.events.size(), 3u);
    EXPECT_EQ(parser.events[0], "start a 0");
    EXPECT_EQ(parser.events.back(), "start c 1");
}
} // namespace
