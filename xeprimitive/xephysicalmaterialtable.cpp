#include "xephysicalmaterialtable.h"

#include <utility>

const XeUUID MATERIAL_TEXTURE_STONE("87c5765b-aa26-43eb-b8c6-c09a1ca6208e");
const XeUUID MATERIAL_TEXTURE_METAL("6f3c53e9-ba60-4010-8f3e-30f51a762476");
const XeUUID MATERIAL_TEXTURE_GLASS("b4ba225c-373f-446d-9f7e-6cb7b5cf9b3d");
const XeUUID MATERIAL_TEXTURE_WOOD("89556747-24cb-43ed-920b-47caed15465f");
const XeUUID MATERIAL_TEXTURE_FLESH("80736669-e4b9-450e-8890-d5169f988a50");
const XeUUID MATERIAL_TEXTURE_PLASTIC("304fcb4e-7d33-4339-ba80-76d3d22dc11a");
const XeUUID MATERIAL_TEXTURE_RUBBER("9fae0bc5-666d-477e-9f70-84e8556ec867");
const XeUUID MATERIAL_TEXTURE_LIGHT;

namespace
{
struct StandardMaterial
{
    std::uint8_t code;
    const char* name;
    const XeUUID* texture;
    float friction;
    float restitution;
};

// The collision sound of each unordered pair of the first seven materials,
// row by row (upper triangle). Light collides like plastic.
const char* const kSoundTriangle[] = {
    // Stone with stone .. rubber
    "9538f37c-456e-4047-81be-6435045608d4",
    "aca261d8-e145-4610-9e20-9eff990f2c12",
    "24babf58-7156-4841-9a3f-761bdbb8e237",
    "8c0f84c3-9afd-4396-b5f5-9bca2c911c20",
    "55c3e0ce-275a-46fa-82ff-e0465f5e8703",
    "0642fba6-5dcf-4d62-8e7b-94dbb529d117",
    "25a863e8-dc42-4e8a-a357-e76422ace9b5",
    // Metal with metal .. rubber
    "9e5c1297-6eed-40c0-825a-d9bcd86e3193",
    "bc4a4348-cfcc-4e5e-908e-8a52a8915fe6",
    "874a26fd-142f-4173-8c5b-890cd846c74d",
    "14209133-4961-4acc-9649-53fc38ee1667",
    "e534761c-1894-4b61-b20c-658a6fb68157",
    "8761f73f-6cf9-4186-8aaa-0948ed002db1",
    // Glass with glass .. rubber
    "6a45ba0b-5775-4ea8-8513-26008a17f873",
    "6e3fb0f7-6d9c-42ca-b86b-1122ff562d7d",
    "75872e8c-bc39-451b-9b0b-042d7ba36cba",
    "992a6d1b-8c77-40e0-9495-4098ce539694",
    "2de4da5a-faf8-46be-bac6-c4d74f1e5767",
    // Wood with wood .. rubber
    "063c97d3-033a-4e9b-98d8-05c8074922cb",
    "be582e5d-b123-41a2-a150-454c39e961c8",
    "c70141d4-ba06-41ea-bcbc-35ea81cb8335",
    "7d1826f4-24c4-4aac-8c2e-eff45df37783",
    // Flesh with flesh .. rubber
    "dce5fdd4-afe4-4ea1-822f-dd52cac46b08",
    "51011582-fbca-4580-ae9e-1a5593f094ec",
    "68d62208-e257-4d0c-bbe2-20c9ea9760bb",
    // Plastic with plastic, rubber
    "0e24a717-b97e-4b77-9c94-b59a5a88b2da",
    "75cf3ade-9a5b-4c4d-bb35-f9799bda7fb2",
    // Rubber with rubber
    "153c8bf7-fb89-4d89-b263-47e58b1b4774",
};

struct StandardFiller
{
    StandardFiller() { XePhysicalMaterialTable::standard.fillStandardTable(); }
};
} // namespace

XePhysicalMaterialTable XePhysicalMaterialTable::standard;
// Defined after the table so that the table exists when it is filled.
static StandardFiller sStandardFiller;

bool XePhysicalMaterialTable::addMaterial(std::uint8_t code, const std::string& name,
                                          const XeUUID& default_texture)
{
    XePhysicalMaterial material;
    material.code = code;
    material.name = name;
    material.defaultTextureId = default_texture;
    mMaterials.push_back(std::move(material));
    return true;
}

void XePhysicalMaterialTable::fillStandardTable()
{
    const StandardMaterial materials[] = {
        {MATERIAL_STONE, "Stone", &MATERIAL_TEXTURE_STONE, 0.8f, 0.4f},
        {MATERIAL_METAL, "Metal", &MATERIAL_TEXTURE_METAL, 0.3f, 0.4f},
        {MATERIAL_GLASS, "Glass", &MATERIAL_TEXTURE_GLASS, 0.2f, 0.7f},
        {MATERIAL_WOOD, "Wood", &MATERIAL_TEXTURE_WOOD, 0.6f, 0.5f},
        {MATERIAL_FLESH, "Flesh", &MATERIAL_TEXTURE_FLESH, 0.9f, 0.3f},
        {MATERIAL_PLASTIC, "Plastic", &MATERIAL_TEXTURE_PLASTIC, 0.4f, 0.7f},
        {MATERIAL_RUBBER, "Rubber", &MATERIAL_TEXTURE_RUBBER, 0.9f, 0.9f},
        {MATERIAL_LIGHT, "Light", &MATERIAL_TEXTURE_LIGHT, 0.2f, 0.7f},
    };
    for (const StandardMaterial& m : materials)
    {
        addMaterial(m.code, m.name, *m.texture);
        mMaterials.back().friction = m.friction;
        mMaterials.back().restitution = m.restitution;
    }

    mCollisionSounds = std::make_unique<SoundMatrix>();
    std::size_t next = 0;
    for (std::uint8_t a = MATERIAL_STONE; a <= MATERIAL_RUBBER; ++a)
    {
        for (std::uint8_t b = a; b <= MATERIAL_RUBBER; ++b)
        {
            setCollisionSound(a, b, XeUUID(kSoundTriangle[next++]));
        }
    }
    for (std::uint8_t a = MATERIAL_STONE; a <= MATERIAL_LIGHT; ++a)
    {
        const std::uint8_t like = a == MATERIAL_LIGHT ? MATERIAL_PLASTIC : a;
        setCollisionSound(a, MATERIAL_LIGHT, (*mCollisionSounds)[like][MATERIAL_PLASTIC]);
    }
}

void XePhysicalMaterialTable::setCollisionSound(std::uint8_t a, std::uint8_t b, const XeUUID& sound)
{
    (*mCollisionSounds)[a][b] = sound;
    (*mCollisionSounds)[b][a] = sound;
}

const XePhysicalMaterial* XePhysicalMaterialTable::find(std::uint8_t code) const
{
    const std::uint8_t masked = code & MATERIAL_CODE_MASK;
    for (const XePhysicalMaterial& m : mMaterials)
    {
        if (m.code == masked)
        {
            return &m;
        }
    }
    return nullptr;
}

std::uint8_t XePhysicalMaterialTable::codeOfName(const std::string& name) const
{
    for (const XePhysicalMaterial& m : mMaterials)
    {
        if (m.name == name)
        {
            return m.code;
        }
    }
    return 0;
}

std::string XePhysicalMaterialTable::nameOfCode(std::uint8_t code) const
{
    const XePhysicalMaterial* m = find(code);
    return m ? m->name : std::string();
}

float XePhysicalMaterialTable::frictionOf(std::uint8_t code) const
{
    const XePhysicalMaterial* m = find(code);
    return m ? m->friction : 0.5f;
}

float XePhysicalMaterialTable::restitutionOf(std::uint8_t code) const
{
    const XePhysicalMaterial* m = find(code);
    return m ? m->restitution : 0.4f;
}

bool XePhysicalMaterialTable::holdsCollisionSound(const XeUUID& sound_id) const
{
    if (!mCollisionSounds)
    {
        return false;
    }
    for (const auto& row : *mCollisionSounds)
    {
        for (const XeUUID& sound : row)
        {
            if (sound == sound_id)
            {
                return true;
            }
        }
    }
    return false;
}

void XePhysicalMaterialTable::translateNames(std::map<std::string, std::string> names)
{
    for (XePhysicalMaterial& m : mMaterials)
    {
        const auto it = names.find(m.name);
        m.name = it == names.end() ? std::string() : it->second;
    }
}
