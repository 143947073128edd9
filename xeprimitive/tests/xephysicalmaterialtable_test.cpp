#include <gtest/gtest.h>

#include <map>
#include <string>

#include "xephysicalmaterialtable.h"

TEST(PhysicalMaterialTable, StandardTableLooksUpByLowNibbleAndExactName)
{
    const XePhysicalMaterialTable& table = XePhysicalMaterialTable::standard;
    struct Case
    {
        std::uint8_t code;
        float friction;
        float restitution;
        const char* name;
    };
    const Case cases[] = {
        {0, 0.8f, 0.4f, "Stone"}, {0x13, 0.6f, 0.5f, "Wood"}, {6, 0.9f, 0.9f, "Rubber"},
        {7, 0.2f, 0.7f, "Light"}, {9, 0.5f, 0.4f, ""},        {15, 0.5f, 0.4f, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_FLOAT_EQ(table.frictionOf(c.code), c.friction);
        EXPECT_FLOAT_EQ(table.restitutionOf(c.code), c.restitution);
        EXPECT_EQ(table.nameOfCode(c.code), c.name);
    }
    EXPECT_EQ(table.codeOfName("Rubber"), 6);
    EXPECT_EQ(table.codeOfName("stone"), 0);
    EXPECT_EQ(table.codeOfName("Nothing"), 0);
}

TEST(PhysicalMaterialTable, CollisionSoundMatrixIsSymmetricWithLightAsPlastic)
{
    const XePhysicalMaterialTable& table = XePhysicalMaterialTable::standard;
    // The sound of rubber on rubber, light on light and glass on glass.
    EXPECT_TRUE(table.holdsCollisionSound(XeUUID("153c8bf7-fb89-4d89-b263-47e58b1b4774")));
    EXPECT_TRUE(table.holdsCollisionSound(XeUUID("0e24a717-b97e-4b77-9c94-b59a5a88b2da")));
    EXPECT_TRUE(table.holdsCollisionSound(XeUUID("6a45ba0b-5775-4ea8-8513-26008a17f873")));
    EXPECT_FALSE(table.holdsCollisionSound(XeUUID::null));
    EXPECT_FALSE(table.holdsCollisionSound(MATERIAL_TEXTURE_STONE));
}

TEST(PhysicalMaterialTable, TranslateNamesBlanksUntranslatedNames)
{
    XePhysicalMaterialTable table;
    table.fillStandardTable();
    std::map<std::string, std::string> names = {{"Stone", "Pierre"}, {"Metal", "Metal"}, {"Wood", "Bois"}};
    table.translateNames(names);
    EXPECT_EQ(table.nameOfCode(0), "Pierre");
    EXPECT_EQ(table.nameOfCode(3), "Bois");
    EXPECT_EQ(table.nameOfCode(2), "");
    EXPECT_EQ(table.codeOfName("Glass"), 0);
    EXPECT_EQ(table.codeOfName("Bois"), 3);
    // The first record with an empty name is glass.
    EXPECT_EQ(table.codeOfName(""), 2);
    // The standard table is untouched.
    EXPECT_EQ(XePhysicalMaterialTable::standard.nameOfCode(2), "Glass");
}
