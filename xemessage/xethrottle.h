#pragma once

// Token-bucket bandwidth throttles for UDP sending, in bits per second.
//
// A single XeThrottle paces one stream (the xfer confirmations); an
// XeThrottleGroup holds the seven traffic categories every circuit owns and
// can move bandwidth from idle categories to busy ones once a second.

#include <array>
#include <cstdint>

// The clock the throttles read, in seconds. The message system installs its
// cached message time here (a refresh asks it for a fresh reading first);
// without one, and after set_throttle_clock(nullptr), the process clock is
// read directly.
using XeThrottleClock = double (*)(bool refresh);
void set_throttle_clock(XeThrottleClock clock);
double throttle_time_seconds(bool refresh);

class XeThrottle
{
public:
    // Starts with nothing available at the freshly read current time.
    explicit XeThrottle(float rate);

    // Whether sending that many bits now would overflow the budget; changes
    // nothing.
    bool isOverBudget(float bits) const;
    // Takes the bits from the budget; true when this charge exhausted it.
    bool charge(float bits);
    // Settles the budget earned at the old rate, then switches rates. The
    // settled budget is not capped until the next charge.
    void setRate(float rate);

    float getRate() const { return mRate; }
    float getAvailableBits() const { return mAvailableBits; }

private:
    float mLookaheadSecs = 0.25f;
    float mRate;
    float mAvailableBits = 0.f;
    double mLastSendTime;
};

class XeThrottleGroup
{
public:
    // The traffic categories of a circuit, in the order the viewer's own
    // throttle settings present them.
    enum Category : std::int32_t
    {
        RESEND = 0,
        LAND = 1,
        WIND = 2,
        CLOUD = 3,
        TASK = 4,
        TEXTURE = 5,
        ASSET = 6,
        CATEGORY_COUNT = 7
    };

    using Rates = std::array<float, CATEGORY_COUNT>;

    // Default and minimum rates of each category, bits per second.
    static const Rates sDefaultBPS;
    static const Rates sMinimumBPS;

    XeThrottleGroup();

    // Current rates back to nominal, one second of budget in every category,
    // statistics cleared.
    void resetRates();

    // Whether sending that many bits in the category now would overflow its
    // budget. A full budget (one second of the rate) always allows one send,
    // whatever its size.
    bool isOverBudget(std::int32_t category, float bits);
    // Takes the bits from the category's budget; true when this charge
    // exhausted it.
    bool charge(std::int32_t category, float bits);
    // At most once a second, shifts bandwidth by recent use; true when an
    // adjustment ran.
    bool adjustRates();

    float getCurrentBPS(std::int32_t category) const { return mCurrentBPS[category]; }
    float getNominalBPS(std::int32_t category) const { return mNominalBPS[category]; }
    float getAvailableBits(std::int32_t category) const { return mAvailableBits[category]; }

private:
    // Steps of adjustRates.
    void foldPeriodIntoHistory();
    void returnToNominal();
    void feedBusyCategories(const std::array<bool, CATEGORY_COUNT>& busy,
                            const std::array<bool, CATEGORY_COUNT>& underused);

    Rates mDefaultBPS{};
    Rates mNominalBPS{};
    Rates mCurrentBPS{};
    Rates mAvailableBits{};
    Rates mBitsSentThisPeriod{};
    Rates mBitsSentHistory{};
    std::array<double, CATEGORY_COUNT> mLastSendTime{};
    double mLastAdjustTime = 0.0;
};
