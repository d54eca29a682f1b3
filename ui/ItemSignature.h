#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pelorbank::ui
{
// What an item's painter reads, each value at the precision it is shown at,
// written in place into a record of fixed size: building one every frame and
// comparing it with the last allocates nothing. A record that ran out of room
// equals nothing, so its item repaints every frame rather than miss a change.
class ItemSignature
{
public:
    static constexpr std::size_t capacity = 256;

    void clear() noexcept
    {
        size = 0;
        overflowed = false;
    }

    bool isEmpty() const noexcept { return size == 0 && ! overflowed; }

    // A whole number, a flag, an index or a colour.
    ItemSignature& add (std::int64_t value) noexcept { return write (&value, sizeof (value)); }

    // The value itself: any change of it is a change.
    ItemSignature& addExact (double value) noexcept { return write (&value, sizeof (value)); }

    // The value as a fixed-decimal text shows it, printf's "%.*f" (which the
    // framework's decimal texts and formatNumber both follow): the magnitude's
    // digits and whether it is below zero.
    ItemSignature& addFixed (double value, int decimals) noexcept
    {
        char text[48];
        const auto written = std::to_chars (text, text + sizeof (text), std::abs (value), std::chars_format::fixed, decimals);
        if (written.ec != std::errc())
            return add (-1).addExact (value); // too long to show in full: the value itself

        add (written.ptr - text);
        add (value < 0.0 ? 1 : 0);
        return write (text, static_cast<std::size_t> (written.ptr - text));
    }

    friend bool operator== (const ItemSignature& a, const ItemSignature& b) noexcept
    {
        return ! a.overflowed && ! b.overflowed && a.size == b.size && std::memcmp (a.bytes.data(), b.bytes.data(), a.size) == 0;
    }

    friend bool operator!= (const ItemSignature& a, const ItemSignature& b) noexcept { return ! (a == b); }

private:
    ItemSignature& write (const void* data, std::size_t count) noexcept
    {
        if (count > capacity - size)
        {
            overflowed = true;
            return *this;
        }
        std::memcpy (bytes.data() + size, data, count);
        size += count;
        return *this;
    }

    std::array<unsigned char, capacity> bytes {};
    std::size_t size = 0;
    bool overflowed = false;
};
} // namespace pelorbank::ui
