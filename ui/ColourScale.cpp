/*
 * Turns gain reduction in dB into colours on the face's 0..15 dB scale. Each
 * palette::reductionScale colour sits at one entry of reductionStopsDb, and colours between two
 * stops are mixed linearly by mixColour. That one lookup feeds three outputs: single colours, a
 * vertical gradient whose stops are placed by square root, and a 256-entry ARGB ramp.
 */
#include "ui/ColourScale.h"

#include "ui/FacePalette.h"

#include <cmath>
#include <iterator>

namespace pelorbank::ui
{
    namespace
    {
        juce::uint8 channelByte (float value) noexcept
        {
            // NaN fails this test, so NaN becomes 0.
            if (! (value > 0.0f))
                return 0;
            if (value >= 1.0f)
                return 255;
            return (juce::uint8) std::lround (255.0f * value);
        }

        constexpr auto& stopColours = palette::reductionScale;
        constexpr auto numStops = (int) std::size (reductionStopsDb);
        static_assert (std::size (stopColours) == std::size (reductionStopsDb), "one colour for each stop");
    }

    juce::Colour mixColour (juce::uint32 rgbA, juce::uint32 rgbB, float t) noexcept
    {
        // Takes the 8-bit channel at the given shift from each colour. Bits 16, 8 and 0 hold red,
        // green and blue, and the alpha byte is never read.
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
        // NaN cannot be clamped, so it takes the deepest stop's colour.
        if (std::isnan (dB))
            return palette::opaque (stopColours[numStops - 1]);

        const auto d = juce::jlimit (0.0f, deepestReductionDb, dB);
        int upper = 1;
        // Stops at the first stop at or beyond d, but never past the last stop. For d = 5, upper
        // stops at 5, giving 4.5 and 6 dB with t = (5 - 4.5) / 1.5 = 1/3. For d = 0, upper is 1
        // and t = 0.
        while (upper < numStops - 1 && reductionStopsDb[upper] < d)
            ++upper;

        const float loDb = reductionStopsDb[upper - 1], hiDb = reductionStopsDb[upper];
        return mixColour (stopColours[upper - 1], stopColours[upper], (d - loDb) / (hiDb - loDb));
    }

    juce::ColourGradient gainReductionGradient (float top, float bottom)
    {
        juce::ColourGradient gradient (gainReductionColour (0.0f), 0.0f, top, gainReductionColour (deepestReductionDb), 0.0f, bottom, false);
        for (float stop : reductionStopsDb)
            gradient.addColour (std::sqrt (stop / deepestReductionDb), gainReductionColour (stop));
        return gradient;
    }

    void buildGainReductionRamp (GainReductionRamp& entries) noexcept
    {
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = palette::opaqueArgb (gainReductionColour ((float) i * deepestReductionDb / 255.0f).getARGB());
    }
}
