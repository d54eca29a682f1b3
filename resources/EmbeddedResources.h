#pragma once

#include <cstdint>

// The typefaces and logos compiled into the program: a read-only table of
// files found by resource name or by the name of the file they came from.
namespace pelorbank::EmbeddedResources
{
    constexpr int count = 6;

    // In table order; findByFileName searches them in this order.
    extern const char* const resourceNames[count];
    extern const char* const fileNames[count];

    // Returns the file's first byte and its size, or null and 0.
    const char* find (const char* resourceName, std::int32_t& sizeOut) noexcept;
    const char* findByFileName (const char* fileName, std::int32_t& sizeOut) noexcept;

    // The 32-bit wrapping name hash the lookup starts with.
    std::int32_t hashName (const char* name) noexcept;

    // The lookup behind find, over any table of names (so a colliding name can be tested).
    int indexOf (const char* name, const char* const* names, int numNames) noexcept;
}
