#pragma once

// The arithmetic calculator behind every numeric field and the chat
// calculation command: one line of text such as "PX+0.5" or "=SIN(30)*2"
// becomes one single-precision value. Main thread only.

#include <cstddef>
#include <map>
#include <string>

class XeCalc
{
public:
    using F32 = float;
    using calc_map_t = std::map<std::string, F32>;

    // Names of the variables the build and texture panels keep current, so
    // that the panels and the users typing expressions agree on them.
    static constexpr const char* X_POS = "PX";
    static constexpr const char* Y_POS = "PY";
    static constexpr const char* Z_POS = "PZ";
    static constexpr const char* X_SCALE = "SX";
    static constexpr const char* Y_SCALE = "SY";
    static constexpr const char* Z_SCALE = "SZ";
    static constexpr const char* X_ROT = "RX";
    static constexpr const char* Y_ROT = "RY";
    static constexpr const char* Z_ROT = "RZ";
    static constexpr const char* HOLLOW = "HLW";
    static constexpr const char* CUT_BEGIN = "CB";
    static constexpr const char* CUT_END = "CE";
    static constexpr const char* PATH_BEGIN = "PB";
    static constexpr const char* PATH_END = "PE";
    static constexpr const char* TWIST_BEGIN = "TB";
    static constexpr const char* TWIST_END = "TE";
    static constexpr const char* X_SHEAR = "SHX";
    static constexpr const char* Y_SHEAR = "SHY";
    static constexpr const char* X_TAPER = "TPX";
    static constexpr const char* Y_TAPER = "TPY";
    static constexpr const char* RADIUS_OFFSET = "ROF";
    static constexpr const char* REVOLUTIONS = "REV";
    static constexpr const char* SKEW = "SKW";
    static constexpr const char* X_HOLE = "HLX";
    static constexpr const char* Y_HOLE = "HLY";
    static constexpr const char* TEX_U_SCALE = "TSU";
    static constexpr const char* TEX_V_SCALE = "TSV";
    static constexpr const char* TEX_U_OFFSET = "TOU";
    static constexpr const char* TEX_V_OFFSET = "TOV";
    static constexpr const char* TEX_ROTATION = "TROT";
    static constexpr const char* TEX_TRANSPARENCY = "TRNS";
    static constexpr const char* TEX_GLOW = "GLOW";

    // The one calculator, built on first use.
    static XeCalc* getInstance();
    // Destroys the calculator; a later getInstance builds a fresh one.
    static void deleteInstance();

    // True when the whole text is one valid expression; result then holds
    // its value. On false, getLastErrorPosition tells where the text went
    // wrong and result has no meaning. Never throws.
    bool evalString(const std::string& expression, F32& result);
    size_t getLastErrorPosition() const { return mLastErrorPosition; }

    // Names are stored exactly as given; expressions are upper-cased before
    // lookup, so only upper-case names can be referenced.
    void setVariable(const std::string& name, F32 value);
    void clearVariable(const std::string& name);
    void clearAllVariables();

private:
    XeCalc();
    ~XeCalc() = default;
    XeCalc(const XeCalc&) = delete;
    XeCalc& operator=(const XeCalc&) = delete;

    size_t mLastErrorPosition = 0;
    calc_map_t mConstants;
    calc_map_t mVariables;

    static XeCalc* sInstance;
};
