#include "xecontrol.h"

#include "xecolor4.h"
#include "xefile.h"
#include "xemathsd.h"
#include "xequaternion.h"
#include "xesdnotationparser.h"
#include "xesdserialize.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xevector3.h"
#include "xevector3d.h"

#include "xelogcapture.h"
#include "../../xefilesystem/tests/testdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string notation(const XeSD& sd)
{
    std::ostringstream out;
    out << sd;
    return out.str();
}

XeSD fromNotation(const std::string& text)
{
    std::istringstream in(text);
    XeSD sd;
    XeSDNotationParser parser;
    EXPECT_GT(parser.parse(in, sd, -1, -1), 0) << text;
    return sd;
}

// One file entry in the current form.
XeSD entry(const std::string& type, const XeSD& value, const std::string& comment = "described")
{
    XeSD e = XeSD::newMap();
    e["Type"] = XeSD(type);
    e["Value"] = value;
    e["Comment"] = XeSD(comment);
    return e;
}

class SettingsFileTest : public TestDirFixture
{
protected:
    // Writes the value in the XeSD XML form.
    std::string writeXeSD(const std::string& name, const XeSD& value)
    {
        std::ostringstream out;
        XeSDXMLFormatter().format(value, out, XeSDFormatter::FORMAT_PRETTY);
        makeFile(name, out.str());
        return path(name);
    }

    XeSD readXeSD(const std::string& file)
    {
        xeifstream in(file);
        XeSD value;
        XeSDXMLParser parser;
        EXPECT_GT(parser.parse(in, value, -1, -1), 0) << file;
        return value;
    }

    // A group holding a setting of every type that files store, at its
    // default.
    static void declareAll(XeControlGroup& group)
    {
        const auto P = XeControlVariable::PERSIST_NON_DEFAULT;
        const auto decl = [&](const char* name, eValueType type, const XeSD& initial) {
            group.declareControl(name, type, initial, std::string("about ") + name, SANITY_TYPE_NONE, XeSD(),
                                 "", P);
        };
        decl("U", TYPE_U32, XeSD(1));
        decl("S", TYPE_S32, XeSD(-1));
        decl("F", TYPE_F32, XeSD(0.5));
        decl("B", TYPE_BOOLEAN, XeSD(false));
        decl("T", TYPE_STRING, XeSD("text"));
        decl("V", TYPE_VEC3, XeVector3(1, 2, 3).getValue());
        decl("D", TYPE_VEC3D, XeVector3d(1, 2, 3).getValue());
        decl("Q", TYPE_QUAT, xeQuaternionToSD(XeQuaternion()));
        decl("R", TYPE_RECT, fromNotation("[i0,i10,i10,i0]"));
        decl("C", TYPE_COL4, XeColor4(1, 1, 1, 1).getValue());
        decl("K", TYPE_COL3, fromNotation("[r1,r1,r1]"));
        decl("X", TYPE_XESD, fromNotation("{'a':i1}"));
    }
};

// ---------------------------------------------------------------------------
// Saving and loading back.

TEST_F(SettingsFileTest, RoundTripRestoresEveryValueAndWritesOnlyFourKeys)
{
    const std::vector<std::pair<std::string, std::string>> values = {
        {"U", "i-294967296"}, // 4000000000 as U32 bits
        {"S", "i42"},
        {"F", "r0.25"},
        {"B", "true"},
        {"T", "'changed <&> text'"},
        {"V", "[r4,r5,r6]"},
        {"D", "[r0.125,r-2,r1e+20]"},
        {"Q", "[r0,r0,r1,r0]"},
        {"R", "[i1,i2,i3,i4]"},
        {"C", "[r0.5,r0.25,r0,r1]"},
        {"K", "[r0,r1,r0]"},
        {"X", "{'b':[i1,'two']}"},
    };
    XeControlGroup group("RoundTripOut");
    declareAll(group);
    for (const auto& [name, text] : values)
    {
        group.getControl(name)->setValue(fromNotation(text));
    }
    group.getControl("B")->setCanBackup(false);

    ScopedLogCapture log;
    const std::string file = path("settings.xml");
    EXPECT_EQ(group.saveToFile(file, true), values.size());
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "Saved to " + file), 1u);
    EXPECT_FALSE(exists("settings.xml.tmp"));

    const XeSD saved = readXeSD(file);
    ASSERT_TRUE(saved.isMap());
    EXPECT_EQ(saved.size(), values.size());
    for (auto it = saved.mapBegin(); it != saved.mapEnd(); ++it)
    {
        EXPECT_EQ(notation(it->second.keys()), "['Backup','Comment','Type','Value']") << it->first;
        EXPECT_EQ(it->second.get("Comment").toString(), "about " + it->first);
        EXPECT_EQ(it->second.get("Type").toString(),
                  XeControlGroup::typeToName(group.getControl(it->first)->type()));
    }
    EXPECT_FALSE(saved.get("B").get("Backup").toBoolean());
    EXPECT_TRUE(saved.get("U").get("Backup").toBoolean());
    // Booleans are written as numbers.
    const std::string text = XeFile::getContents(file);
    EXPECT_NE(text.find("<boolean>1</boolean>"), std::string::npos);
    EXPECT_EQ(text.find("<boolean>true</boolean>"), std::string::npos);

    XeControlGroup restored("RoundTripIn");
    declareAll(restored);
    EXPECT_EQ(restored.loadFromFile(file, false, true), values.size());
    for (const auto& [name, value] : values)
    {
        XeControlVariable* control = restored.getControl(name).get();
        EXPECT_FALSE(control->isDefault()) << name;
        if (name != "X")
        {
            EXPECT_TRUE(control->valuesEqual(control->getValue(), fromNotation(value))) << name;
        }
    }
    EXPECT_EQ(notation(restored.getXeSD("X")), "{'b':[i1,'two']}");
    EXPECT_EQ(restored.getU32("U"), 4000000000u);
    EXPECT_EQ(notation(restored.getControl("D")->getValue()), "[r0.125,r-2,r1e+20]");
}

TEST_F(SettingsFileTest, ABadValueNeverCostsTheOtherSettings)
{
    // Text that XML cannot carry as it stands must still come back, and
    // above all must not make the whole file unreadable.
    const std::string texts[] = {
        "tab\there bell\x07",
        "line\r\nends\r",
        "not UTF-8 \xff\xfe\xe9",
        std::string("nul \0 inside", 12),
    };
    const auto declare = [](XeControlGroup& group) {
        const auto P = XeControlVariable::PERSIST_NON_DEFAULT;
        group.declareControl("Other", TYPE_S32, XeSD(0), "", SANITY_TYPE_NONE, XeSD(), "", P);
        group.declareControl("Text", TYPE_STRING, XeSD(""), "", SANITY_TYPE_NONE, XeSD(), "", P);
        group.declareControl("Any", TYPE_XESD, XeSD(), "", SANITY_TYPE_NONE, XeSD(), "", P);
    };
    for (const std::string& text : texts)
    {
        XeControlGroup group("BadValueOut");
        declare(group);
        group.getControl("Other")->setValue(XeSD(42));
        group.getControl("Text")->setValue(XeSD(text));
        XeSD any = XeSD::newMap();
        any[text] = XeSD(std::numeric_limits<double>::infinity());
        group.getControl("Any")->setValue(any);
        const std::string file = path("bad.xml");
        ASSERT_EQ(group.saveToFile(file, true), 3u);

        XeControlGroup restored("BadValueIn");
        declare(restored);
        ScopedLogCapture log;
        EXPECT_EQ(restored.loadFromFile(file, false, true), 3u);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Trying Legacy Method"), 0u);
        EXPECT_EQ(restored.getS32("Other"), 42);
        EXPECT_EQ(restored.getString("Text"), text);
        EXPECT_EQ(restored.getControl("Any")->getValue().get(text).toReal(),
                  std::numeric_limits<double>::infinity());
    }
}

TEST_F(SettingsFileTest, SaveWritesWhatPersistsAndNeverAnUnsavedValue)
{
    XeControlGroup group("Persistence");
    const auto NEVER = XeControlVariable::PERSIST_NEVER;
    const auto NON_DEFAULT = XeControlVariable::PERSIST_NON_DEFAULT;
    const auto ALWAYS = XeControlVariable::PERSIST_ALWAYS;
    group.declareS32("Never", 1, "c", NEVER)->setValue(XeSD(5));
    group.declareS32("DefaultOnly", 1, "c", NON_DEFAULT);
    group.declareS32("SavedEqualsDefault", 1, "c", NON_DEFAULT)->setValue(XeSD(2));
    group.getControl("SavedEqualsDefault")->setValue(XeSD(3), false); // unsaved layer on top
    group.declareS32("Changed", 1, "c", NON_DEFAULT)->setValue(XeSD(7));
    group.getControl("Changed")->setValue(XeSD(8), false);
    group.declareS32("UnsavedOnly", 1, "c", NON_DEFAULT)->setValue(XeSD(9), false);
    group.declareS32("Always", 1, "c", ALWAYS);
    group.declareXeSD("Structured", XeSD(1), "c", NON_DEFAULT)->setValue(XeSD(1));
    group.getControl("SavedEqualsDefault")->setValue(XeSD(1));

    struct Case
    {
        bool non_default_only;
        std::string written;
    };
    const Case cases[] = {
        // Saved values are written, or the default; never the unsaved layer.
        // An XeSD setting holding a saved value never equals its default.
        {true, "{'Always':i1,'Changed':i7,'Structured':i1}"},
        {false, "{'Always':i1,'Changed':i7,'DefaultOnly':i1,'SavedEqualsDefault':i1,'Structured':i1,"
                "'UnsavedOnly':i1}"},
    };
    for (const Case& c : cases)
    {
        const std::string file = path(c.non_default_only ? "nondefault.xml" : "all.xml");
        XeSD written = XeSD::newMap();
        const uint32_t count = group.saveToFile(file, c.non_default_only);
        const XeSD saved = readXeSD(file);
        for (auto it = saved.mapBegin(); it != saved.mapEnd(); ++it)
        {
            written[it->first] = it->second.get("Value");
        }
        EXPECT_EQ(notation(written), c.written) << c.non_default_only;
        EXPECT_EQ(count, written.size());
    }
}

TEST_F(SettingsFileTest, AFailedSaveKeepsTheOldFile)
{
    XeControlGroup group("SaveFailures");
    group.declareS32("A", 1, "c", XeControlVariable::PERSIST_ALWAYS);

    ScopedLogCapture log;
    EXPECT_EQ(group.saveToFile(path("no/such/folder/settings.xml"), false), 0u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "Unable to open settings file: " + path("no/such/folder/settings.xml")),
              1u);

    // A target that cannot be replaced: the write succeeds, the rename does
    // not, and what was there stays.
    makeDir("taken/settings.xml");
    makeFile("taken/settings.xml/keep", "kept");
    EXPECT_EQ(group.saveToFile(path("taken/settings.xml"), false), 0u);
    EXPECT_EQ(XeFile::getContents(path("taken/settings.xml/keep")), "kept");
    EXPECT_FALSE(exists("taken/settings.xml.tmp"));
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "Saved to"), 0u);

    // An existing file is replaced whole.
    makeFile("settings.xml", "old contents");
    EXPECT_EQ(group.saveToFile(path("settings.xml"), false), 1u);
    EXPECT_EQ(readXeSD(path("settings.xml")).get("A").get("Value").toInteger(), 1);
    EXPECT_FALSE(exists("settings.xml.tmp"));
}

// ---------------------------------------------------------------------------
// User files.

TEST_F(SettingsFileTest, UserFileSetsValuesAndPreservesUnknownSettings)
{
    XeControlGroup group("Global");
    group.declareS32("Level", 1, "c");
    group.declareS32("Fixed", 1, "c", XeControlVariable::PERSIST_NEVER);
    group.declareBool("Flag", false, "c");

    XeSD file = XeSD::newMap();
    file["Level"] = entry("S32", XeSD(5));
    file["Fixed"] = entry("S32", XeSD(9));
    file["Flag"] = entry("String", XeSD("true")); // another type: setValue stores it as a boolean
    file["Unknown"] = entry("Vector3", XeVector3(1, 2, 3).getValue(), "kept for later");
    file["Unknown"]["Persist"] = XeSD(0); // no say over a user file's unknown setting
    file["NoType"] = entry("Vector9", XeSD(1));
    file["NoComment"] = entry("S32", XeSD(1), "");

    ScopedLogCapture log;
    EXPECT_EQ(group.loadFromFile(writeXeSD("user.xml", file), false, true), 6u);

    EXPECT_EQ(group.getS32("Level"), 5);
    EXPECT_EQ(group.getControl("Level")->getValueLayerCount(), 2u); // a saved value
    EXPECT_TRUE(group.getControl("Fixed")->isDefault());
    EXPECT_TRUE(group.getBool("Flag"));

    XeControlVariable* unknown = group.getControl("Unknown").get();
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->getPersist(), XeControlVariable::PERSIST_ALWAYS);
    EXPECT_EQ(unknown->type(), TYPE_VEC3);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "preserving unrecognized Global settings variable Unknown"), 1u);

    // Entries that could only make a broken setting are left out, with a
    // warning, and counted like every other entry.
    EXPECT_FALSE(group.controlExists("NoType"));
    EXPECT_FALSE(group.controlExists("NoComment"));
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "'NoType'"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "'NoComment'"), 1u);

    // Written back as it came, even when only non-default values are saved.
    EXPECT_EQ(group.saveToFile(path("out.xml"), true), 3u);
    const XeSD saved = readXeSD(path("out.xml"));
    EXPECT_EQ(saved.get("Unknown").get("Type").toString(), "Vector3");
    EXPECT_EQ(saved.get("Unknown").get("Comment").toString(), "kept for later");
    EXPECT_EQ(notation(saved.get("Unknown").get("Value")), "[r1,r2,r3]");
    EXPECT_FALSE(saved.hasKey("Fixed"));
}

TEST_F(SettingsFileTest, UserFileWithoutSaveValuesLeavesSavesAlone)
{
    XeControlGroup group("PerAccount");
    group.declareS32("Level", 1, "c");
    XeSD file = XeSD::newMap();
    file["Level"] = entry("S32", XeSD(5));
    file["Other"] = entry("S32", XeSD(5));

    ScopedLogCapture log;
    EXPECT_EQ(group.loadFromFile(writeXeSD("user.xml", file), false, false), 2u);
    EXPECT_EQ(group.getS32("Level"), 5);
    EXPECT_EQ(group.getControl("Level")->getSaveValue().toInteger(), 1);
    // Only the "Global" group reports what it preserves.
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "preserving unrecognized"), 0u);
    EXPECT_TRUE(group.controlExists("Other"));
}

// ---------------------------------------------------------------------------
// Definition files.

TEST_F(SettingsFileTest, DefinitionFileDeclaresAndRedefinesSettings)
{
    XeControlGroup group("Definitions");
    group.declareS32("Existing", 1, "old comment");
    group.getControl("Existing")->setValue(XeSD(3));
    group.declareS32("WrongType", 1, "c");

    XeSD file = XeSD::newMap();
    file["Existing"] = entry("S32", XeSD(10), "new comment");
    file["Existing"]["Persist"] = XeSD(0);
    file["Existing"]["Backup"] = XeSD(false);
    file["Existing"]["HideFromEditor"] = XeSD(1);
    file["WrongType"] = entry("F32", XeSD(2.5));
    file["New"] = entry("F32", XeSD(1.5), "declared");
    file["New"]["Persist"] = XeSD(7);
    file["New"]["SanityCheckType"] = XeSD("Between");
    file["New"]["SanityValue"] = fromNotation("[r1,r2]");
    file["New"]["SanityComment"] = XeSD("keep it between 1 and 2");
    file["Never"] = entry("String", XeSD("x"));
    file["Never"]["Persist"] = XeSD(0);
    file["Odd"] = entry("S32", XeSD(1));
    file["Odd"]["SanityCheckType"] = XeSD("between"); // names match case-sensitively

    ScopedLogCapture log;
    EXPECT_EQ(group.loadFromFile(writeXeSD("defaults.xml", file), true, true), 5u);

    XeControlVariable* existing = group.getControl("Existing").get();
    EXPECT_TRUE(existing->isDefault()); // a new default drops the saved value
    EXPECT_EQ(existing->getValue().toInteger(), 10);
    EXPECT_EQ(existing->getPersist(), XeControlVariable::PERSIST_NEVER);
    EXPECT_FALSE(existing->canBackup());
    EXPECT_TRUE(existing->isHiddenFromSettingsEditor());
    EXPECT_EQ(existing->getComment(), "new comment");

    // A definition of another type is reported, and the setting keeps its own.
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "Mismatched type of control variable 'WrongType' found while loading '" +
                            path("defaults.xml") + "'."),
              1u);
    EXPECT_EQ(group.getControl("WrongType")->type(), TYPE_S32);
    EXPECT_EQ(group.getS32("WrongType"), 1);

    XeControlVariable* added = group.getControl("New").get();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getPersist(), XeControlVariable::PERSIST_NON_DEFAULT);
    EXPECT_EQ(added->getSanityType(), SANITY_TYPE_BETWEEN);
    EXPECT_EQ(added->getSanityComment(), "keep it between 1 and 2");
    EXPECT_EQ(added->getSanityValues()[1].toReal(), 2.0);
    EXPECT_EQ(added->getComment(), "declared");
    EXPECT_TRUE(added->canBackup());
    EXPECT_FALSE(added->isHiddenFromSettingsEditor());
    EXPECT_EQ(group.getControl("Never")->getPersist(), XeControlVariable::PERSIST_NEVER);
    EXPECT_EQ(group.getControl("Odd")->getSanityType(), SANITY_TYPE_NONE);

    // A never-persisted setting stays out of saves.
    group.getControl("Never")->setValue(XeSD("y"));
    group.saveToFile(path("out.xml"), false);
    EXPECT_FALSE(readXeSD(path("out.xml")).hasKey("Never"));
}

TEST_F(SettingsFileTest, FilesWithoutSettingsCountZero)
{
    XeControlGroup group("Empty");
    struct Case
    {
        const char* name;
        XeSD value;
    };
    const Case cases[] = {
        {"empty_map.xml", XeSD::newMap()},
        {"integer.xml", XeSD(5)},
        {"array.xml", fromNotation("[{'A':{'Type':'S32','Value':i1,'Comment':'c'}}]")},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(group.loadFromFile(writeXeSD(c.name, c.value), true, true), 0u) << c.name;
    }
    EXPECT_TRUE(group.getNameTable().empty());

    ScopedLogCapture log;
    EXPECT_EQ(group.loadFromFile(path("missing.xml"), true, true), 0u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Cannot find file " + path("missing.xml") + " to load."), 1u);
}

// ---------------------------------------------------------------------------
// The older form.

TEST_F(SettingsFileTest, LegacyFileValuesByType)
{
    XeControlGroup group("Legacy");
    declareAll(group);
    makeFile("legacy.xml", "<settings version=\"101\">\n"
                           "  <U value=\"4000000000\"/>\n"
                           "  <S value=\"-5\"/>\n"
                           "  <F value=\"2.5\"/>\n"
                           "  <B value=\"true\"/>\n"
                           "  <T value=\"hello\"/>\n"
                           "  <V value=\"7 8 9\"/>\n"
                           "  <D value=\"0.5 1.5 2.5\"/>\n"
                           "  <Q value=\"0 0 0 0\"/>\n"
                           "  <R value=\"10 20 30 40\"/>\n"
                           "  <C value=\"0.1 0.2 0.3 0.4\"/>\n"
                           "  <K value=\"0.5 0.25 0\"/>\n"
                           "  <X value=\"ignored\"/>\n"
                           "  <Unknown value=\"1\"/>\n"
                           "</settings>\n");

    ScopedLogCapture log;
    // Not XeSD XML: the older reader takes over.
    EXPECT_EQ(group.loadFromFile(path("legacy.xml"), false, true), 11u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Unable to parse XeSD control file " + path("legacy.xml") +
                                                 ". Trying Legacy Method."),
              1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "XeControlGroup::loadFromFile() : Trying to set \"Unknown\", setting doesn't exist."),
              1u);
    EXPECT_FALSE(group.controlExists("Unknown"));

    const std::vector<std::pair<const char*, const char*>> expected = {
        {"U", "i-294967296"},
        {"S", "i-5"},
        {"F", "r2.5"},
        {"B", "1"},
        {"T", "'hello'"},
        {"V", "[r7,r8,r9]"},
        {"D", "[r0.5,r1.5,r2.5]"},
        {"Q", "[r0,r0,r0,r1]"},     // four zeros normalise to the identity
        {"R", "[i10,i60,i40,i20]"}, // left, top, right, bottom
        {"C", "[r0.1,r0.2,r0.3,r0.4]"},
        {"K", "[r0.5,r0.25,r0]"},
        {"X", "{'a':i1}"}, // XeSD settings are not read from this form
    };
    for (const auto& [name, value] : expected)
    {
        EXPECT_EQ(notation(group.getControl(name)->getValue()), value) << name;
    }
    EXPECT_EQ(group.getControl("S")->getValueLayerCount(), 2u); // saved
}

TEST_F(SettingsFileTest, LegacyFileFallbacksAndRefusals)
{
    XeControlGroup group("LegacyRefusals");
    declareAll(group);
    group.getControl("S")->setValue(XeSD(3));
    makeFile("empty.xml", "");
    makeFile("v100.xml", "<settings version=\"100\"><S value=\"1\"/></settings>");
    makeFile("noversion.xml", "<settings><S value=\"1\"/></settings>");
    makeFile("badversion.xml", "<settings version=\"abc\"><S value=\"1\"/></settings>");

    struct Case
    {
        const char* file;
        XeError::ELevel level;
        std::string record;
    };
    const Case cases[] = {
        {"empty.xml", XeError::LEVEL_WARN, "Unable to open control file " + path("empty.xml")},
        {"v100.xml", XeError::LEVEL_INFO,
         path("v100.xml") + " does not appear to be a version 101 controls file"},
        {"badversion.xml", XeError::LEVEL_INFO,
         path("badversion.xml") + " does not appear to be a version 101 controls file"},
        {"noversion.xml", XeError::LEVEL_WARN,
         "No valid settings header found in control file " + path("noversion.xml")},
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        EXPECT_EQ(group.loadFromFile(path(c.file), false, true), 0u) << c.file;
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Unable to parse XeSD control file " + path(c.file)), 1u)
            << c.file;
        EXPECT_EQ(log.count(c.level, c.record), 1u) << c.file;
        EXPECT_EQ(group.getS32("S"), 3) << c.file;
    }

    // Missing or unreadable values give each type's fallback.
    makeFile("fallbacks.xml", "<settings version=\"101\"><S/><Q value=\"1 2\"/><C/><R value=\"5 6\"/>"
                              "<T/><B value=\"maybe\"/></settings>");
    for (const char* name : {"S", "Q", "C", "R", "T", "B"})
    {
        group.getControl(name)->setValue(group.getControl(name)->getDefault());
    }
    group.getControl("B")->setValue(XeSD(true));
    EXPECT_EQ(group.loadFromFileLegacy(path("fallbacks.xml")), 6u);
    EXPECT_EQ(notation(group.getControl("S")->getValue()), "i0");
    EXPECT_EQ(notation(group.getControl("Q")->getValue()), "[r0,r0,r0,r1]");
    EXPECT_EQ(notation(group.getControl("C")->getValue()), "[r0,r0,r0,r1]");
    EXPECT_EQ(notation(group.getControl("R")->getValue()), "[i5,i6,i5,i6]");
    EXPECT_EQ(notation(group.getControl("T")->getValue()), "''");
    EXPECT_FALSE(group.getBool("B"));
}

TEST_F(SettingsFileTest, LegacyReaderCanDeclareWhatItFinds)
{
    makeFile("colors.xml", "<colors version=\"101\"><Sky value=\"0.5 0.5 1 1\"/><Ground/></colors>");
    struct Case
    {
        eValueType declare_as;
        eValueType declared;
        const char* sky;
        const char* ground;
    };
    const Case cases[] = {
        {TYPE_COL4, TYPE_COL4, "[r0.5,r0.5,r1,r1]", "[r0,r0,r0,r1]"},
        {TYPE_S32, TYPE_STRING, "'0.5 0.5 1 1'", "''"},
    };
    for (const Case& c : cases)
    {
        XeControlGroup group("LegacyDeclare");
        EXPECT_EQ(group.loadFromFileLegacy(path("colors.xml"), false, c.declare_as), 2u);
        XeControlVariable* sky = group.getControl("Sky").get();
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(sky->type(), c.declared);
        EXPECT_EQ(sky->getPersist(), XeControlVariable::PERSIST_NEVER);
        EXPECT_EQ(notation(sky->getValue()), c.sky);
        EXPECT_EQ(notation(group.getControl("Ground")->getValue()), c.ground);
    }
}

TEST_F(SettingsFileTest, RectEdgesBeyondTheIntegerRangeAreClamped)
{
    XeControlGroup group("LegacyRect");
    declareAll(group);
    makeFile("rect.xml", "<s version=\"101\"><R value=\"2147483647 2147483647 10 10\"/></s>");
    EXPECT_EQ(group.loadFromFileLegacy(path("rect.xml")), 1u);
    EXPECT_EQ(notation(group.getControl("R")->getValue()),
              "[i2147483647,i2147483647,i2147483647,i2147483647]");
}

// ---------------------------------------------------------------------------
// The application's definition file.

TEST_F(SettingsFileTest, ApplicationDefinitionsLoad)
{
    const std::filesystem::path root =
        std::filesystem::path(XE_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    const std::string file = (root / "app_settings" / "settings.xml").string();
    const XeSD definitions = readXeSD(file);
    ASSERT_TRUE(definitions.isMap());

    XeControlGroup group("Global");
    ScopedLogCapture log;
    EXPECT_EQ(group.loadFromFile(file, true, true), definitions.size());
    EXPECT_EQ(log.count(XeError::LEVEL_WARN), 0u);
    EXPECT_EQ(group.getNameTable().size(), definitions.size());
    for (auto it = definitions.mapBegin(); it != definitions.mapEnd(); ++it)
    {
        XeControlVariable* control = group.getControl(it->first).get();
        ASSERT_NE(control, nullptr) << it->first;
        EXPECT_FALSE(control->getComment().empty()) << it->first;
    }
    for (const char* name : {"ClientSettingsFile", "PerAccountSettingsFile", "CrashSettingsFile",
                             "DiskCacheDirName", "InstantMessageLogPath"})
    {
        EXPECT_EQ(group.getControl(name)->type(), TYPE_STRING) << name;
    }
    EXPECT_EQ(group.getControl("CacheSize")->type(), TYPE_U32);
    EXPECT_EQ(group.getControl("DiskCachePercentOfTotal")->type(), TYPE_F32);
    EXPECT_EQ(group.getControl("EnableDiskCacheDebugInfo")->type(), TYPE_BOOLEAN);
}
} // namespace
