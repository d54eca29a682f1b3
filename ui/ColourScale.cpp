#include "ui/ColourScale.h"

#include "ui/FacePalette.h"

#include <cmath>

namespace pelorbank::ui
{
    namespace
    {
        juce::uint8 channelByte (float value) noexcept
        {
            if (! (value > 0.0f))
                return 0;
            if (value >= 1.0f)
                return 255;
            return (juce::uint8) std::lround (255.0f * value);
        }

        struct Stop
        {
            float dB;
            juce::uint32 rgb;
        };

        constexpr auto& scale = palette::reductionScale;
        constexpr Stop stops[] = {
            { 0.0f, scale[0] }, { 1.0f, scale[1] }, { 2.0f, scale[2] }, { 3.0f, scale[3] },
            { 4.5f, scale[4] }, { 6.0f, scale[5] }, { 9.0f, scale[6] }, { 12.0f, scale[7] },
            { 15.0f, scale[8] },
        };
    }

    juce::Colour mixColour (juce::uint32 rgbA, juce::uint32 rgbB, float t) noexcept
    {
        auto mix = [&] (int shift)
        {
            const auto a = (float) ((rgbA >> shift) & 0xffu) / 255.0f;
            const auto b = (float) ((rgbB >> shift) & 0xffu) / 255.0f;
            return channelByte (a + (b - a) * t);
        };
        return juce::Colour (mix (16), mix (8), mix (0));
    }

    juce::Colour mixColour (juce::Colour a, juce::Colour b, float t) noexcept
    {
        return mixColour (a.getARGB(), b.getARGB(), t);
    }

    juce::Colour gainReductionColour (float dB) noexcept
    {
        constexpr auto numStops = (int) (sizeof (stops) / sizeof (stops[0]));
        if (std::isnan (dB))
            return palette::opaque (stops[numStops - 1].rgb);

        const auto d = juce::jlimit (0.0f, 15.0f, dB);
        int upper = 1;
        while (upper < numStops - 1 && stops[upper].dB < d)
            ++upper;

        const auto& lo = stops[upper - 1];
        const auto& hi = stops[upper];
        return mixColour (lo.rgb, hi.rgb, (d - lo.dB) / (hi.dB - lo.dB));
    }

    void buildGainReductionRamp (GainReductionRamp& entries) noexcept
    {
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = palette::opaqueArgb (gainReductionColour ((float) i * 15.0f / 255.0f).getARGB());
    }
}
