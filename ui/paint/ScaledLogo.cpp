#include "ui/Face.h"
#include "ui/paint/DrawingToolkit.h"

#include <cmath>

namespace pelorbank::ui
{
    juce::Point<int> logoPixelSize (float scale) noexcept
    {
        // The logo is 101 x 24 design units.
        return { (int) std::nearbyint (101.0 * scale), (int) std::nearbyint (24.0 * scale) };
    }

    bool logoNeedsResampling (float scale) noexcept
    {
        for (const auto drawn : { 1.0f, 2.0f, 3.0f })
            if (std::abs (scale - drawn) <= 0.001f)
                return false;
        return true;
    }

    // Area averaging: each target pixel is the mean of the source pixels under
    // its footprint, weighted by how much of each it covers. The pixels are
    // premultiplied, so averaging the channels on their own is right.
    juce::Image Face::scaledLogo (const juce::Image& source, int width, int height)
    {
        // A size that rounds to nothing gives no image rather than an empty one the framework rejects.
        if (width <= 0 || height <= 0 || ! source.isValid())
            return {};

        const auto src = source.getFormat() == juce::Image::ARGB ? source : source.convertedToFormat (juce::Image::ARGB);
        const auto sw = src.getWidth();
        const auto sh = src.getHeight();
        const auto sx = (double) sw / width;
        const auto sy = (double) sh / height;

        juce::Image out (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        const juce::Image::BitmapData in (src, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (out, juce::Image::BitmapData::writeOnly);

        for (int j = 0; j < height; ++j)
        {
            const auto y0 = j * sy;
            const auto y1 = (j + 1) * sy;
            for (int i = 0; i < width; ++i)
            {
                const auto x0 = i * sx;
                const auto x1 = (i + 1) * sx;
                double sum[4] = {};
                double weights = 0.0;

                for (int l = (int) y0; l <= (int) std::ceil (y1) - 1 && l < sh; ++l)
                {
                    const auto wy = std::min (y1, l + 1.0) - std::max (y0, (double) l);
                    if (wy <= 0.0)
                        continue;
                    for (int k = (int) x0; k <= (int) std::ceil (x1) - 1 && k < sw; ++k)
                    {
                        const auto wx = std::min (x1, k + 1.0) - std::max (x0, (double) k);
                        if (wx <= 0.0)
                            continue;
                        const auto* p = in.getPixelPointer (k, l);
                        for (int c = 0; c < 4; ++c)
                            sum[c] += wx * wy * p[c];
                        weights += wx * wy;
                    }
                }

                auto* q = to.getPixelPointer (i, j);
                for (int c = 0; c < 4; ++c)
                    q[c] = weights > 0.0 ? (juce::uint8) juce::jlimit (0, 255, (int) (sum[c] / weights + 0.5)) : 0;
            }
        }
        return out;
    }
}
