/*
 * Checks ItemSignature, a record built from added fields. Two records of one shown number should
 * be equal exactly when formatNumber gives the same text. Records whose fields were written
 * differently should never compare equal, even when their texts join into the same string. A
 * record that overflows its capacity is equal to nothing, and clear empties it.
 */
#include "ui/ItemSignature.h"
#include "ui/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using pelorbank::ui::ItemSignature;

namespace
{
// A record holding a single fixed-decimal field.
ItemSignature fixed (float value, int decimals)
{
    ItemSignature s;
    s.addFixed (value, decimals);
    return s;
}
} // namespace

// A record of a shown number changes whenever the text drawn from it does,
// ties included (0.25 shows as 0.2, 0.35f as 0.3, 2.5 with no decimals as 2),
// and stays put while the text does.
TEST (ItemSignature, AShownNumberChangesExactlyWithItsText)
{
    for (const int decimals : { 0, 1, 2 })
    {
        float previous = -30.0f;
        for (int step = 1; step <= 60000; ++step)
        {
            // Each value is computed from step rather than summed, so float error does not pile up
            // over the 60000 steps from -29.999 to 30.
            const float value = -30.0f + static_cast<float> (step) * 0.001f;
            const bool textChanged = pelorbank::ui::formatNumber (value, decimals) != pelorbank::ui::formatNumber (previous, decimals);
            // When the sign flips but the text stays the same, the test checks neither equality
            // nor difference.
            const bool signChanged = (value < 0.0f) != (previous < 0.0f);
            if (textChanged)
                ASSERT_NE (fixed (value, decimals), fixed (previous, decimals)) << previous << " to " << value << ", " << decimals;
            else if (! signChanged)
                ASSERT_EQ (fixed (value, decimals), fixed (previous, decimals)) << previous << " to " << value << ", " << decimals;
            previous = value;
        }
    }
    EXPECT_EQ (fixed (0.25f, 1), fixed (0.2f, 1));
    EXPECT_NE (fixed (0.25f, 1), fixed (0.26f, 1));
    EXPECT_EQ (fixed (2.5f, 0), fixed (2.0f, 0));
}

// Fields are told apart by their bounds, so different sequences never meet;
// a record that ran out of room equals nothing, itself included.
TEST (ItemSignature, RecordsOnlyEqualWhenWrittenAlike)
{
    struct Case
    {
        const char* what;
        void (*a) (ItemSignature&);
        void (*b) (ItemSignature&);
        bool equal;
    };
    const Case cases[] = {
        { "same fields", [] (ItemSignature& s) { s.add (3).addFixed (1.25, 1); }, [] (ItemSignature& s) { s.add (3).addFixed (1.25, 1); }, true },
        { "two texts joined alike", [] (ItemSignature& s) { s.addFixed (12.0, 0).addFixed (3.0, 0); }, [] (ItemSignature& s) { s.addFixed (1.0, 0).addFixed (23.0, 0); }, false },
        { "exact value", [] (ItemSignature& s) { s.addExact (0.5f); }, [] (ItemSignature& s) { s.addExact (std::nextafter (0.5f, 1.0f)); }, false },
        { "nothing measured", [] (ItemSignature& s) { s.addFixed (std::numeric_limits<double>::quiet_NaN(), 1); },
                              [] (ItemSignature& s) { s.addFixed (std::numeric_limits<double>::quiet_NaN(), 1); }, true },
        { "too long for a text", [] (ItemSignature& s) { s.addFixed (1.0e60, 1); }, [] (ItemSignature& s) { s.addFixed (1.0000001e60, 1); }, false },
        { "empty", [] (ItemSignature&) {}, [] (ItemSignature&) {}, true },
    };
    for (const auto& c : cases)
    {
        ItemSignature a, b;
        c.a (a);
        c.b (b);
        EXPECT_EQ (a == b, c.equal) << c.what;
    }

    ItemSignature full;
    // One more add than capacity / sizeof (std::int64_t), which the next lines expect to overflow
    // the record.
    for (size_t i = 0; i <= ItemSignature::capacity / sizeof (std::int64_t); ++i)
        full.add (1);
    // Even a record compared with itself is unequal once full, yet it is still not empty until
    // clear.
    EXPECT_FALSE (full == full);
    EXPECT_FALSE (full.isEmpty());
    full.clear();
    EXPECT_TRUE (full.isEmpty());
}
