#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xeuuid.h"

// Physical material codes of a prim. Look-ups use only the low four bits.
constexpr std::uint8_t MATERIAL_STONE = 0;
constexpr std::uint8_t MATERIAL_METAL = 1;
constexpr std::uint8_t MATERIAL_GLASS = 2;
constexpr std::uint8_t MATERIAL_WOOD = 3;
constexpr std::uint8_t MATERIAL_FLESH = 4;
constexpr std::uint8_t MATERIAL_PLASTIC = 5;
constexpr std::uint8_t MATERIAL_RUBBER = 6;
constexpr std::uint8_t MATERIAL_LIGHT = 7;
constexpr std::uint8_t MATERIAL_CODE_MASK = 0x0F;

// The default texture of each material; object export also recognises them.
extern const XeUUID MATERIAL_TEXTURE_STONE;
extern const XeUUID MATERIAL_TEXTURE_METAL;
extern const XeUUID MATERIAL_TEXTURE_GLASS;
extern const XeUUID MATERIAL_TEXTURE_WOOD;
extern const XeUUID MATERIAL_TEXTURE_FLESH;
extern const XeUUID MATERIAL_TEXTURE_PLASTIC;
extern const XeUUID MATERIAL_TEXTURE_RUBBER;
extern const XeUUID MATERIAL_TEXTURE_LIGHT;

struct XePhysicalMaterial
{
    std::uint8_t code = 0;
    std::string name;
    XeUUID defaultTextureId;
    float friction = 0.5f;
    float restitution = 0.4f;
};

// The physical materials of prims: names shown in the build panel, the
// friction and bounce that go with them, and the collision sounds the sound
// handler may silence. Look-ups scan the records in insertion order and take
// the first match.
class XePhysicalMaterialTable
{
public:
    static constexpr std::size_t MATERIAL_COUNT = 8;

    XePhysicalMaterialTable() = default;

    bool addMaterial(std::uint8_t code, const std::string& name, const XeUUID& default_texture);
    // Fills an empty table with the eight standard materials and their
    // collision sounds.
    void fillStandardTable();

    // Exact, case-sensitive; 0 when no record has the name.
    std::uint8_t codeOfName(const std::string& name) const;
    // Empty when no record has the code.
    std::string nameOfCode(std::uint8_t code) const;
    float frictionOf(std::uint8_t code) const;
    float restitutionOf(std::uint8_t code) const;
    bool holdsCollisionSound(const XeUUID& sound_id) const;
    // Replaces every name by its translation; a name the map lacks becomes
    // empty.
    void translateNames(std::map<std::string, std::string> names);

    // The one table of the program, filled before main runs.
    static XePhysicalMaterialTable standard;

private:
    const XePhysicalMaterial* find(std::uint8_t code) const;
    void setCollisionSound(std::uint8_t a, std::uint8_t b, const XeUUID& sound);

    std::vector<XePhysicalMaterial> mMaterials;
    using SoundMatrix = std::array<std::array<XeUUID, MATERIAL_COUNT>, MATERIAL_COUNT>;
    std::unique_ptr<SoundMatrix> mCollisionSounds;
};
