#include "xeshadermgr.h"

#include "xegl.h"
#include "xegldispatch.h"
#include "xeglslshader.h"

#include "xedir.h"
#include "xeerror.h"
#include "xefile.h"
#include "xesd.h"
#include "xesdformatter.h"
#include "xesdnotationformatter.h"
#include "xesdnotationparser.h"
#include "xesdserialize.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

XeShaderMgr* XeShaderMgr::sRegisteredInstance = nullptr;

namespace
{
const char* const RESERVED_ATTRIB_NAMES[] = {
    "position", "normal",  "texcoord0", "texcoord1", "texcoord2", "texcoord3", "diffuse_color",
    "emissive", "tangent", "weight",    "weight4",   "clothing",  "joint",     "texture_index",
};

const char* const RESERVED_UNIFORM_NAMES[] = {
    // 0
    "modelview_matrix",
    "projection_matrix",
    "inv_proj",
    "modelview_projection_matrix",
    "inv_modelview",
    "identity_matrix",
    "normal_matrix",
    "texture_matrix0",
    "texture_matrix1",
    "texture_matrix2",
    // 10
    "texture_matrix3",
    "object_plane_s",
    "object_plane_t",
    "texture_base_color_transform",
    "texture_normal_transform",
    "texture_metallic_roughness_transform",
    "texture_occlusion_transform",
    "texture_emissive_transform",
    "base_color_texcoord",
    "emissive_texcoord",
    // 20
    "normal_texcoord",
    "metallic_roughness_texcoord",
    "occlusion_texcoord",
    "gltf_node_id",
    "gltf_material_id",
    "terrain_texture_transforms",
    "viewport",
    "light_position",
    "light_direction",
    "light_attenuation",
    // 30
    "light_deferred_attenuation",
    "light_diffuse",
    "light_ambient",
    "light_count",
    "light",
    "light_col",
    "far_z",
    "proj_mat",
    "proj_near",
    "proj_p",
    // 40
    "proj_n",
    "proj_origin",
    "proj_range",
    "proj_ambiance",
    "proj_shadow_idx",
    "shadow_fade",
    "proj_focus",
    "proj_lod",
    "proj_ambient_lod",
    "color",
    // 50
    "emissiveColor",
    "metallicFactor",
    "roughnessFactor",
    "mirror_flag",
    "clipPlane",
    "clipSign",
    "diffuseMap",
    "altDiffuseMap",
    "specularMap",
    "metallicRoughnessMap",
    // 60
    "normalMap",
    "occlusionMap",
    "emissiveMap",
    "bumpMap",
    "bumpMap2",
    "environmentMap",
    "sceneMap",
    "sceneDepth",
    "reflectionProbes",
    "irradianceProbes",
    // 70
    "heroProbes",
    "cloud_noise_texture",
    "cloud_noise_texture_next",
    "lightnorm",
    "sunlight_color",
    "ambient_color",
    "sky_hdr_scale",
    "sky_sunlight_scale",
    "sky_ambient_scale",
    "classic_mode",
    // 80
    "blue_horizon",
    "blue_density",
    "haze_horizon",
    "haze_density",
    "cloud_shadow",
    "density_multiplier",
    "distance_multiplier",
    "max_y",
    "glow",
    "cloud_color",
    // 90
    "cloud_pos_density1",
    "cloud_pos_density2",
    "cloud_scale",
    "gamma",
    "scene_light_strength",
    "center",
    "size",
    "falloff",
    "box_center",
    "box_size",
    // 100
    "minLuminance",
    "maxExtractAlpha",
    "lumWeights",
    "warmthWeights",
    "warmthAmount",
    "glowStrength",
    "glowDelta",
    "glowNoiseMap",
    "minimum_alpha",
    "emissive_brightness",
    // 110
    "shadow_matrix",
    "env_mat",
    "shadow_clip",
    "sun_wash",
    "shadow_noise",
    "blur_size",
    "ssao_radius",
    "ssao_max_radius",
    "ssao_factor",
    "ssao_factor_inv",
    // 120
    "ssao_effect_mat",
    "screen_res",
    "near_clip",
    "shadow_offset",
    "shadow_bias",
    "spot_shadow_bias",
    "spot_shadow_offset",
    "sun_dir",
    "moon_dir",
    "shadow_res",
    // 130
    "proj_shadow_res",
    "depth_cutoff",
    "norm_cutoff",
    "shadow_target_width",
    "iterationCount",
    "rayStep",
    "distanceBias",
    "depthRejectBias",
    "glossySampleCount",
    "noiseSine",
    // 140
    "adaptiveStepMultiplier",
    "modelview_delta",
    "inv_modelview_delta",
    "cube_snapshot",
    "tc_scale",
    "rcp_screen_res",
    "rcp_frame_opt",
    "rcp_frame_opt2",
    "focal_distance",
    "blur_constant",
    // 150
    "tan_pixel_angle",
    "magnification",
    "max_cof",
    "res_scale",
    "dof_width",
    "dof_height",
    "depthMap",
    "shadowMap0",
    "shadowMap1",
    "shadowMap2",
    // 160
    "shadowMap3",
    "shadowMap4",
    "shadowMap5",
    "positionMap",
    "diffuseRect",
    "specularRect",
    "emissiveRect",
    "exposureMap",
    "brdfLut",
    "noiseMap",
    // 170
    "lightFunc",
    "lightMap",
    "bloomMap",
    "projectionMap",
    "norm_mat",
    "specular_color",
    "env_intensity",
    "matrixPalette",
    "translationPalette",
    "screenTex",
    // 180
    "screenDepth",
    "refTex",
    "exclusionTex",
    "eyeVec",
    "time",
    "waveDir1",
    "waveDir2",
    "lightDir",
    "specular",
    "lightExp",
    // 190
    "waterFogColor",
    "waterFogColorLinear",
    "waterFogDensity",
    "waterFogKS",
    "refScale",
    "waterHeight",
    "waterPlane",
    "normScale",
    "fresnelScale",
    "fresnelOffset",
    // 200
    "blurMultiplier",
    "sunAngle",
    "scaledAngle",
    "sunAngle2",
    "camPosLocal",
    "tgxEffectMode",
    "tgxEffectParam1",
    "tgxEffectParam2",
    "tgxEffectParam3",
    "tgxEffectParam4",
    // 210
    "tgxEffectParam5",
    "gWindDir",
    "gSinWaveParams",
    "gGravity",
    "detail_0",
    "detail_1",
    "detail_2",
    "detail_3",
    "alpha_ramp",
    "paint_map",
    // 220
    "detail_0_base_color",
    "detail_1_base_color",
    "detail_2_base_color",
    "detail_3_base_color",
    "detail_0_normal",
    "detail_1_normal",
    "detail_2_normal",
    "detail_3_normal",
    "detail_0_metallic_roughness",
    "detail_1_metallic_roughness",
    // 230
    "detail_2_metallic_roughness",
    "detail_3_metallic_roughness",
    "detail_0_emissive",
    "detail_1_emissive",
    "detail_2_emissive",
    "detail_3_emissive",
    "baseColorFactors",
    "metallicFactors",
    "roughnessFactors",
    "emissiveColors",
    // 240
    "minimum_alphas",
    "region_scale",
    "origin",
    "display_gamma",
    "inscatter",
    "sun_size",
    "fog_color",
    "transmittance_texture",
    "scattering_texture",
    "single_mie_scattering_texture",
    // 250
    "irradiance_texture",
    "blend_factor",
    "moisture_level",
    "droplet_radius",
    "ice_level",
    "rainbow_map",
    "halo_map",
    "moon_brightness",
    "cloud_variance",
    "reflection_probe_ambiance",
    // 260
    "max_probe_lod",
    "probe_strength",
    "sh_input_r",
    "sh_input_g",
    "sh_input_b",
    "sun_moon_glow_factor",
    "water_edge",
    "sun_up_factor",
    "moonlight_color",
    "debug_normal_draw_length",
    // 270
    "edgesTex",
    "areaTex",
    "searchTex",
    "blendTex",
};

const char* const EXTRA_CODE_MARKER = "[EXTRA_CODE_HERE]";
const char* const METADATA_FILE = "shaderdata.xesd";
// Entries not used for this long are dropped when the metadata is saved.
constexpr float CACHE_ENTRY_LIFETIME = 604800.f;

// Reads and drops pending GL errors (bounded, in case no context answers).
void clearGLErrors()
{
    for (int i = 0; i < 64 && xe_gl().getError() != GL_NO_ERROR; ++i)
    {
    }
}

// The info log of a program or shader object through its two GL queries.
template <typename Query, typename Read>
std::string readInfoLog(GLuint object, Query query, Read read)
{
    GLint length = 0;
    query(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
    {
        return std::string();
    }
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    read(object, length, &written, log.data());
    log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, length)));
    return log;
}

std::string readProgramInfoLog(GLuint program)
{
    return readInfoLog(program, glGetProgramiv, glGetProgramInfoLog);
}

std::string readShaderInfoLog(GLuint shader)
{
    return readInfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
}

// The file's lines as a 1024-byte line buffer reads them: a longer line
// becomes several entries of at most 1023 characters.
std::vector<std::string> readLines(std::FILE* file)
{
    std::vector<std::string> lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof(buffer), file))
    {
        lines.emplace_back(buffer);
    }
    return lines;
}

// Writes the bytes to a temporary file beside the target and renames it
// over the target; false (and nothing left behind) when any step fails.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, const char* mode)
{
    const std::string temp = path + ".tmp";
    std::FILE* file = XeFile::fopen(temp, mode);
    if (!file)
    {
        return false;
    }
    const std::size_t written = size ? std::fwrite(data, 1, size, file) : 0;
    const bool closed = XeFile::close(file) == 0;
    if (written != size || !closed || XeFile::rename(temp, path) != 0)
    {
        XeFile::remove(temp, 1);
        return false;
    }
    return true;
}
} // namespace

XeShaderMgr::XeShaderMgr() = default;

XeShaderMgr::~XeShaderMgr() = default;

XeShaderMgr* XeShaderMgr::instance()
{
    if (!sRegisteredInstance)
    {
        XE_ERRS("Shaders") << "XeShaderMgr should already have been instantiated by the application!";
    }
    return sRegisteredInstance;
}

// ------------------------------------------------------------ name tables

void XeShaderMgr::initAttribsAndUniforms()
{
    mReservedAttribNames.insert(mReservedAttribNames.end(), std::begin(RESERVED_ATTRIB_NAMES),
                                std::end(RESERVED_ATTRIB_NAMES));
    mReservedUniformNames.insert(mReservedUniformNames.end(), std::begin(RESERVED_UNIFORM_NAMES),
                                 std::end(RESERVED_UNIFORM_NAMES));
    std::set<std::string> seen;
    for (const std::string& name : mReservedUniformNames)
    {
        if (!seen.insert(name).second)
        {
            XE_ERRS() << "Duplicate reserved uniform name found: " << name;
        }
    }
}

// ------------------------------------------------------------ source files

XeShaderMgr::XeShaderPreamble XeShaderMgr::buildPreamble(std::uint32_t type,
                                                        const std::map<std::string, std::string>* defines,
                                                        std::int32_t channels, std::int32_t major,
                                                        std::int32_t minor, bool isNVIDIA, bool isAMD)
{
    XeShaderPreamble preamble;
    bool precision = false;
    if (major == 3)
    {
        preamble.mVersionLine = minor <= 29 ? "#version 150\n" : "#version 330\n";
    }
    else if (major >= 4)
    {
        preamble.mVersionLine = minor < 20 ? "#version 400\n" : "#version 420\n";
    }
    else if (major == 1 && minor < 30)
    {
        // No version line: the compiler's default.
    }
    else if (major == 1 && minor >= 50)
    {
        preamble.mVersionLine = "#version 150\n";
        precision = true;
    }
    else
    {
        // GLSL 1.30 to 1.49, and versions this table does not know.
        preamble.mVersionLine = type == GL_GEOMETRY_SHADER ? "#version 150\n" : "#version 140\n";
        precision = true;
    }

    std::vector<std::string>& extra = preamble.mExtraCode;
    if (precision)
    {
        extra.emplace_back("precision mediump int;\n");
        extra.emplace_back("precision highp float;\n");
    }
    extra.emplace_back(type == GL_FRAGMENT_SHADER ? "#define FRAGMENT_SHADER 1\n" : "#define VERTEX_SHADER 1\n");
    extra.emplace_back("#define GBUFFER_FLAG_SKIP_ATMOS   0.0 \n");
    extra.emplace_back("#define GBUFFER_FLAG_HAS_ATMOS    0.34\n");
    extra.emplace_back("#define GBUFFER_FLAG_HAS_PBR      0.67\n");
    extra.emplace_back("#define GBUFFER_FLAG_HAS_HDRI      1.0\n");
    extra.emplace_back("#define GET_GBUFFER_FLAG(data, flag)    (abs(data-flag)< 0.1)\n");
    if (defines)
    {
        for (const auto& [name, value] : *defines)
        {
            extra.push_back("#define " + name + " " + value + "\n");
        }
    }
    if (isAMD)
    {
        extra.emplace_back("#define IS_AMD_CARD 1\n");
    }
    if (type == GL_FRAGMENT_SHADER && channels > 0)
    {
        extra.emplace_back("#define HAS_DIFFUSE_LOOKUP\n");
        for (std::int32_t i = 0; i < channels; ++i)
        {
            extra.push_back("uniform sampler2D tex" + std::to_string(i) + ";\n");
        }
        if (channels > 1)
        {
            extra.emplace_back("flat in int vary_texture_index;\n");
        }
        extra.emplace_back("vec4 diffuseLookup(vec2 texcoord)\n");
        extra.emplace_back("{\n");
        if (channels == 1)
        {
            extra.emplace_back("return texture(tex0, texcoord);\n");
        }
        else if (major <= 1 && minor < 30)
        {
            XE_ERRS() << "Indexed texture rendering requires GLSL 1.30 or later.";
        }
        else if (isNVIDIA)
        {
            for (std::int32_t i = 0; i < channels; ++i)
            {
                const std::string n = std::to_string(i);
                extra.push_back(std::string("\t") + (i == 0 ? "" : "else ") + "if (vary_texture_index == " + n +
                                ") { return texture(tex" + n + ", texcoord); }\n");
            }
            extra.emplace_back("\treturn vec4(1,0,1,1);\n");
        }
        else
        {
            extra.emplace_back("\tvec4 ret = vec4(1,0,1,1);\n");
            extra.emplace_back("\tswitch (vary_texture_index)\n");
            extra.emplace_back("\t{\n");
            for (std::int32_t i = 0; i < channels; ++i)
            {
                const std::string n = std::to_string(i);
                extra.push_back("\t\tcase " + n + ": return texture(tex" + n + ", texcoord);\n");
            }
            extra.emplace_back("\t}\n");
            extra.emplace_back("\treturn ret;\n");
        }
        extra.emplace_back("}\n");
    }
    extra.emplace_back("struct GBufferInfo { vec4 albedo; vec4 specular; vec3 normal; vec4 emissive; float "
                       "gbufferFlag; float envIntensity; };\n");
    return preamble;
}

std::vector<std::string> XeShaderMgr::assembleSource(const XeShaderPreamble& preamble,
                                                     const std::vector<std::string>& fileLines)
{
    std::vector<std::string> text;
    text.reserve(fileLines.size() + preamble.mExtraCode.size() + 1);
    if (!preamble.mVersionLine.empty())
    {
        text.push_back(preamble.mVersionLine);
    }
    const auto marker = std::find_if(fileLines.begin(), fileLines.end(), [](const std::string& line) {
        return line.find(EXTRA_CODE_MARKER) != std::string::npos;
    });
    const bool hasMarker = marker != fileLines.end();
    if (hasMarker)
    {
        text.insert(text.end(), fileLines.begin(), marker);
    }
    text.insert(text.end(), preamble.mExtraCode.begin(), preamble.mExtraCode.end());
    text.insert(text.end(), hasMarker ? marker + 1 : fileLines.begin(), fileLines.end());
    return text;
}

std::uint32_t XeShaderMgr::loadShaderFile(const std::string& filename, std::int32_t& shaderLevel,
                                          std::uint32_t type, const std::map<std::string, std::string>* defines,
                                          std::int32_t textureIndexChannels)
{
    const GLenum pending = xe_gl().getError();
    if (pending != GL_NO_ERROR)
    {
        XE_WARNS() << "GL ERROR entering loadShaderFile(): " << pending << " for file: " << filename;
    }
    if (filename.empty())
    {
        XE_WARNS("ShaderLoading") << "tried loading empty filename";
        return 0;
    }

    const std::int32_t entryLevel = shaderLevel;
    std::string path;
    std::FILE* file = nullptr;
    std::int32_t found = shaderLevel;
    for (; found > 0; --found)
    {
        path = getShaderDirPrefix() + std::to_string(found) + "/" + filename;
        XE_DEBUGS("ShaderLoading") << "Looking in " << path;
        file = XeFile::fopen(path, "r");
        if (file)
        {
            break;
        }
    }
    if (!file)
    {
        XE_WARNS("ShaderLoading") << "GLSL Shader file not found: " << path;
        return 0;
    }
    XE_DEBUGS("ShaderLoading") << "Loading file: " << path << " (Want class " << found << ")";

    const XeShaderPreamble preamble =
        buildPreamble(type, defines, textureIndexChannels, gGLManager.mGLSLVersionMajor,
                      gGLManager.mGLSLVersionMinor, gGLManager.mIsNVIDIA, gGLManager.mIsATI);
    const std::vector<std::string> fileLines = readLines(file);
    XeFile::close(file);
    const std::vector<std::string> text = assembleSource(preamble, fileLines);
    std::vector<const char*> pointers;
    pointers.reserve(text.size());
    for (const std::string& line : text)
    {
        pointers.push_back(line.c_str());
    }

    GLuint object = glCreateShader(type);
    const auto glFailed = [&](const char* call) {
        const GLenum error = xe_gl().getError();
        if (error == GL_NO_ERROR)
        {
            return false;
        }
        XE_WARNS("ShaderLoading") << "GL ERROR in " << call << ": " << error << " for file: " << path;
        if (object)
        {
            glDeleteShader(object);
            object = 0;
        }
        return true;
    };
    if (!glFailed("glCreateShader"))
    {
        glShaderSource(object, static_cast<GLsizei>(pointers.size()), pointers.data(), nullptr);
        if (!glFailed("glShaderSource"))
        {
            glCompileShader(object);
            if (!glFailed("glCompileShader"))
            {
                GLint status = GL_TRUE;
                glGetShaderiv(object, GL_COMPILE_STATUS, &status);
                const GLenum error = xe_gl().getError();
                if (error != GL_NO_ERROR || status != GL_TRUE)
                {
                    XE_WARNS("ShaderLoading") << "GLSL Compilation Error:";
                    dumpObjectLog(object, true, path);
                    dumpShaderSource(static_cast<std::uint32_t>(pointers.size()), pointers.data());
                    glDeleteShader(object);
                    object = 0;
                }
            }
        }
    }
    assert_glerror();

    if (object)
    {
        if (type == GL_VERTEX_SHADER)
        {
            mVertexObjects[filename] = object;
        }
        else if (type == GL_FRAGMENT_SHADER)
        {
            mFragmentObjects[filename] = object;
        }
        shaderLevel = entryLevel;
    }
    else if (shaderLevel > 1)
    {
        --shaderLevel;
        return loadShaderFile(filename, shaderLevel, type, defines, textureIndexChannels);
    }
    else
    {
        XE_WARNS("ShaderLoading") << "Failed to load " << filename;
    }
    XE_DEBUGS("ShaderLoading") << "loadShaderFile() completed, ret: " << object;
    return object;
}

void XeShaderMgr::dumpObjectLog(std::uint32_t object, bool isError, const std::string& filename)
{
    (void)isError; // both kinds go out as warnings
    const std::string log = glIsProgram(object) ? readProgramInfoLog(object) : readShaderInfoLog(object);
    if (log.empty())
    {
        return;
    }
    XE_WARNS() << "Shader loading from " << (filename.empty() ? std::string("unknown shader file") : filename);
    XE_WARNS() << "\n" << log;
}

void XeShaderMgr::dumpShaderSource(std::uint32_t count, const char* const* lines)
{
    std::ostringstream text;
    text << "\n";
    char number[32];
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::snprintf(number, sizeof(number), "%4d: ", static_cast<int>(i + 1));
        text << number << lines[i];
    }
    XE_WARNS() << text.str();
}

bool XeShaderMgr::linkProgramObject(std::uint32_t program, bool suppressErrors)
{
    glLinkProgram(program);
    GLint status = GL_TRUE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE && !suppressErrors)
    {
        XE_WARNS() << "GLSL Linker Error:";
        dumpObjectLog(program, true, "linker");
        return false;
    }
    std::string log = readProgramInfoLog(program);
    std::transform(log.begin(), log.end(), log.begin(), [](unsigned char c) { return std::tolower(c); });
    if (log.find("software") != std::string::npos)
    {
        XE_WARNS() << "GLSL Linker: Running in Software:";
        return false;
    }
    return status == GL_TRUE;
}

// --------------------------------------------------------------- features

bool XeShaderMgr::attachShaderFeatures(XeGLSLShader* shader)
{
    XE_ASSERT(shader != NULL);
    XeShaderFeatures& f = shader->mFeatures;
    if (f.attachesNoFeatures)
    {
        return true;
    }
    const auto V = [shader](const char* file) { return shader->attachVertexObject(file); };
    const auto F = [shader](const char* file) { return shader->attachFragmentObject(file); };
    // Each step attaches only when its condition holds; the first missing
    // object ends the whole operation.
    const auto step = [](bool condition, std::initializer_list<std::function<bool()>> attaches) {
        if (!condition)
        {
            return true;
        }
        for (const auto& attach : attaches)
        {
            if (!attach())
            {
                return false;
            }
        }
        return true;
    };
    const auto v = [&](const char* file) { return std::function<bool()>([=] { return V(file); }); };
    const auto fr = [&](const char* file) { return std::function<bool()>([=] { return F(file); }); };

    const bool lighting = f.usesVertexLighting;
    const bool atmospherics = f.usesVertexAtmospherics;
    const bool deferred = f.usesDeferredShading;
    if (!step(atmospherics || f.usesAtmosphericVars || deferred, {v("vodadodez/atmosphericsVarsV.glsl")}) ||
        !step(lighting || atmospherics, {v("vodadodez/atmosphericsHelpersV.glsl")}))
    {
        return false;
    }
    if (lighting)
    {
        const bool specular = f.usesSpecularVertexLighting;
        if (!V(specular ? "lighting/lightFuncSpecularV.glsl" : "lighting/lightFuncV.glsl") ||
            (!f.omitsLightSum && !V(specular ? "lighting/sumLightsSpecularV.glsl" : "lighting/sumLightsV.glsl")) ||
            !V(specular ? "lighting/lightSpecularV.glsl" : "lighting/lightV.glsl"))
        {
            return false;
        }
    }
    if (!step(atmospherics, {v("environment/srgbF.glsl"), v("vodadodez/atmosphericsFuncs.glsl"),
                             v("vodadodez/atmosphericsV.glsl")}) ||
        !step(f.usesAvatarSkin, {v("avatar/avatarSkinV.glsl")}))
    {
        return false;
    }
    if (f.usesObjectSkin)
    {
        shader->mRiggedVariant = shader;
        if (!V("avatar/objectSkinV.glsl"))
        {
            return false;
        }
    }
    if (!V("deferred/textureUtilV.glsl") || !F("deferred/globalF.glsl") ||
        !step(f.usesSrgb || f.usesWaterFog || atmospherics || deferred, {fr("environment/srgbF.glsl")}) ||
        !step(atmospherics || f.usesAtmosphericVars || deferred, {fr("vodadodez/atmosphericsVarsF.glsl")}) ||
        !step(lighting || atmospherics, {fr("vodadodez/atmosphericsHelpersF.glsl")}) ||
        !step(deferred || f.usesReflectionProbes, {fr("deferred/deferredUtil.glsl")}) ||
        !step(f.usesGBufferUtil, {fr("deferred/gbufferUtil.glsl")}) ||
        !step(f.usesScreenSpaceReflections || f.usesReflectionProbes, {fr("deferred/screenSpaceReflUtil.glsl")}) ||
        !step(f.usesShadowUtil, {fr("deferred/shadowUtil.glsl")}) ||
        !step(f.usesReflectionProbes, {fr("deferred/reflectionProbeF.glsl")}) ||
        !step(f.usesAmbientOcclusion, {fr("deferred/aoUtil.glsl")}) ||
        !step(f.usesAtmosphericVars || deferred, {fr("vodadodez/gammaF.glsl")}) ||
        !step(f.usesWaterFog || deferred, {fr("vodadodez/atmosphericsFuncs.glsl"), fr("vodadodez/atmosphericsF.glsl")}) ||
        !step(f.usesPbrTerrain, {fr("deferred/pbrterrainUtilF.glsl")}) ||
        !step(f.usesToneMapping, {fr("deferred/tonemapUtilF.glsl")}) ||
        !step(f.usesWaterFog, {fr("environment/waterFogF.glsl")}))
    {
        return false;
    }
    if (f.usesFragmentLighting)
    {
        if (f.mIndexedTextureChannels > 1)
        {
            if (!F(f.usesAlphaMask ? "lighting/lightAlphaMaskF.glsl" : "lighting/lightF.glsl"))
            {
                return false;
            }
            const std::int32_t rendererChannels = XeGLSLShader::sIndexedTextureChannels;
            f.mIndexedTextureChannels = rendererChannels < 2 ? 1 : rendererChannels;
        }
        else if (!F(f.usesAlphaMask ? "lighting/lightAlphaMaskNonIndexedF.glsl" : "lighting/lightNonIndexedF.glsl"))
        {
            return false;
        }
    }
    return V(f.mIndexedTextureChannels > 1 ? "objects/indexedTextureV.glsl" : "objects/nonindexedTextureV.glsl");
}

// ------------------------------------------------------------ binary cache

std::string XeShaderMgr::cacheDirPath() const
{
    return gDirectoryp->getExpandedFilename(Xe_PATH_CACHE, "shader_cache");
}

std::string XeShaderMgr::binaryPath(const XeUUID& hash) const
{
    return mBinaryCacheDir + gDirectoryp->getDirDelimiter() + hash.str() + ".shaderbin";
}

void XeShaderMgr::dropEntry(const XeUUID& hash)
{
    XeFile::remove(binaryPath(hash), 1);
    mProgramBinaries.erase(hash);
}

void XeShaderMgr::initShaderCache(bool enabled, const XeUUID& cacheVersion, const XeUUID& currentCacheVersion)
{
    XE_INFOS() << "Initializing shader cache";
    mBinaryCacheOn = gGLManager.mGLVersion >= 4.09f && enabled;
    if (!mBinaryCacheOn || mBinaryCacheReady)
    {
        return;
    }
    mBinaryCacheReady = true;
    mBinaryCacheDir = cacheDirPath();
    XeFile::mkdir(mBinaryCacheDir, 0700);

    const std::string metadataPath = mBinaryCacheDir + gDirectoryp->getDirDelimiter() + METADATA_FILE;
    if (!XeFile::isfile(metadataPath))
    {
        return;
    }
    XE_INFOS() << "Loading shader cache metadata";
    XeSD metadata;
    {
        std::ifstream in(metadataPath);
        XeSDNotationParser parser;
        parser.parse(in, metadata, XeSDSerialize::UNLIMITED, XeSDNotationParser::DEPTH_LIMIT);
    }
    if (cacheVersion != currentCacheVersion)
    {
        XE_INFOS() << "Shader cache version mismatch detected. Purging.";
        clearShaderCache();
        return;
    }
    if (!metadata.isMap())
    {
        return;
    }
    for (auto it = metadata.mapBegin(); it != metadata.mapEnd(); ++it)
    {
        XeUUID hash;
        if (!XeUUID::parseUUID(it->first, &hash))
        {
            XE_WARNS() << "Skipping shader cache entry with a malformed key";
            continue;
        }
        XeProgramBinaryEntry entry;
        entry.mSize = static_cast<std::int32_t>(it->second.get("binary_size").toInteger());
        entry.mFormat = static_cast<std::uint32_t>(it->second.get("binary_format").toInteger());
        entry.mLastUsed = static_cast<float>(it->second.get("last_used").toReal());
        mProgramBinaries[hash] = entry;
    }
}

void XeShaderMgr::clearShaderCache()
{
    const std::string path = cacheDirPath();
    XE_INFOS() << "Removing shader cache at " << path;
    gDirectoryp->deleteFilesInDir(path, "*");
    mProgramBinaries.clear();
}

bool XeShaderMgr::loadCachedProgramBinary(XeGLSLShader* shader)
{
    if (!mBinaryCacheOn)
    {
        return false;
    }
    glProgramParameteri(shader->mProgramObject, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    const auto found = mProgramBinaries.find(shader->mProgramHash);
    if (found == mProgramBinaries.end())
    {
        return false;
    }
    XeProgramBinaryEntry& entry = found->second;
    const std::string path = binaryPath(shader->mProgramHash);
    if (entry.mSize > 0)
    {
        // The recorded size is checked against the file before anything is
        // allocated: damaged metadata must not ask for a huge buffer.
        struct stat info = {};
        std::FILE* file = ::stat(path.c_str(), &info) == 0 && info.st_size >= entry.mSize
                              ? XeFile::fopen(path, "rb")
                              : nullptr;
        if (file)
        {
            std::vector<unsigned char> binary(static_cast<std::size_t>(entry.mSize));
            const std::size_t got = std::fread(binary.data(), 1, binary.size(), file);
            XeFile::close(file);
            if (got == binary.size())
            {
                clearGLErrors();
                glProgramBinary(shader->mProgramObject, entry.mFormat, binary.data(), entry.mSize);
                const GLenum error = xe_gl().getError();
                GLint status = GL_TRUE;
                glGetProgramiv(shader->mProgramObject, GL_LINK_STATUS, &status);
                if (error == GL_NO_ERROR && status == GL_TRUE)
                {
                    entry.mLastUsed = static_cast<float>(mClock());
                    XE_INFOS() << "Loaded cached binary for shader: " << shader->mName;
                    return true;
                }
            }
        }
    }
    XE_INFOS() << "Failed to load cached binary for shader: " << shader->mName << " falling back to compilation";
    dropEntry(shader->mProgramHash);
    return false;
}

bool XeShaderMgr::writeCachedProgramBinary(XeGLSLShader* shader)
{
    if (!mBinaryCacheOn)
    {
        return true;
    }
    GLint length = 0;
    glGetProgramiv(shader->mProgramObject, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0)
    {
        return false;
    }
    clearGLErrors();
    std::vector<unsigned char> binary(static_cast<std::size_t>(length));
    GLsizei written = 0;
    GLenum format = 0;
    glGetProgramBinary(shader->mProgramObject, length, &written, &format, binary.data());
    if (xe_gl().getError() != GL_NO_ERROR || written <= 0)
    {
        return false;
    }
    // A short write leaves neither a file nor an entry behind.
    if (!writeFileAtomically(binaryPath(shader->mProgramHash), binary.data(), static_cast<std::size_t>(written),
                             "wb"))
    {
        dropEntry(shader->mProgramHash);
        return false;
    }
    XeProgramBinaryEntry& entry = mProgramBinaries[shader->mProgramHash];
    entry.mSize = written;
    entry.mFormat = format;
    entry.mLastUsed = static_cast<float>(mClock());
    return true;
}

void XeShaderMgr::persistShaderCacheMetadata()
{
    if (!mBinaryCacheOn)
    {
        return;
    }
    XE_INFOS() << "Persisting shader cache metadata to disk";
    const float now = static_cast<float>(mClock());
    XeSD out = XeSD::newMap();
    for (auto it = mProgramBinaries.begin(); it != mProgramBinaries.end();)
    {
        const XeProgramBinaryEntry& entry = it->second;
        if (entry.mLastUsed + CACHE_ENTRY_LIFETIME >= now)
        {
            XeSD value = XeSD::newMap();
            value["binary_format"] = static_cast<XeSD::Integer>(entry.mFormat);
            value["binary_size"] = static_cast<XeSD::Integer>(entry.mSize);
            value["last_used"] = static_cast<XeSD::Real>(entry.mLastUsed);
            out[it->first.str()] = value;
            ++it;
        }
        else
        {
            XeFile::remove(binaryPath(it->first), 1);
            it = mProgramBinaries.erase(it);
        }
    }
    std::ostringstream text;
    // Nine digits carry a single-precision time through the text exactly.
    text.precision(9);
    XeSDNotationFormatter().format(out, text, XeSDFormatter::FORMAT_PLAIN);
    const std::string bytes = text.str();
    writeFileAtomically(mBinaryCacheDir + gDirectoryp->getDirDelimiter() + METADATA_FILE, bytes.data(),
                        bytes.size(), "w");
}
