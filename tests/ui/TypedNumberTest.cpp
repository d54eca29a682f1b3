/*
 * Checks readTypedNumber against a table of typed strings, with "s" and "ms" as the only units it
 * may accept. Each case either reads to a value and a unit or is refused. Accepted input has one
 * optional sign, a dot or comma as the decimal mark, surrounding spaces and a known unit in any
 * case; grouping marks, exponents, hex, doubled signs or units and unknown units are refused.
 */
#include "ui/TypedNumber.h"

#include <gtest/gtest.h>

#include <optional>

using pelorbank::ui::readTypedNumber;

TEST (TypedNumber, ReadsOneNumberWithAnOptionalKnownUnit)
{
    struct Case
    {
        const char* text;
        std::optional<double> value; // empty: not a value
        const char* unit;
    };
    const Case cases[] = {
        { "12.5", 12.5, "" },
        { "  -3  ", -3.0, "" },
        { "+0,25", 0.25, "" },
        { ".5", 0.5, "" },
        { "7.", 7.0, "" },
        { "800ms", 800.0, "ms" },
        { "1,5 S", 1.5, "s" },
        { "-0 ms", 0.0, "ms" },
        { "1,000.5", std::nullopt, "" },
        { "1.000,5", std::nullopt, "" },
        { "1..5", std::nullopt, "" },
        { "1e3", std::nullopt, "" },
        { "0x10", std::nullopt, "" },
        { "--3", std::nullopt, "" },
        { "+", std::nullopt, "" },
        { ",", std::nullopt, "" },
        { "", std::nullopt, "" },
        { "ms", std::nullopt, "" },
        { "3 msec", std::nullopt, "" },
        { "3 ms s", std::nullopt, "" },
        { "3 dB", std::nullopt, "" },
        { "3-", std::nullopt, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto read = readTypedNumber (c.text, { "s", "ms" });
        // ASSERT stops the case when presence differs, so *c.value below is never read from an
        // empty optional.
        ASSERT_EQ (read.has_value(), c.value.has_value());
        if (! read.has_value())
            continue;
        EXPECT_EQ (read->value, *c.value);
        EXPECT_EQ (read->unit, c.unit);
    }
}
