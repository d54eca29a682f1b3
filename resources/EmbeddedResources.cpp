/*
 * Holds the table of typefaces and logos compiled into the program as three parallel arrays that
 * share one index: resource names, original file names, and each file's bytes with its size. find
 * hashes the requested name to narrow a scan of the names, confirms a match with strcmp, then
 * turns the index into bytes and size. findByFileName maps a file name to the resource name at the
 * same index and goes through find. An unknown name or an index out of range yields null and a
 * size of 0.
 */
#include "resources/EmbeddedResources.h"

#include <cstring>

namespace pelorbank::embedded
{
    extern const unsigned char ArchivoPelorbank400_ttf[];
    extern const int ArchivoPelorbank400_ttfSize;
    extern const unsigned char ArchivoPelorbank600_ttf[];
    extern const int ArchivoPelorbank600_ttfSize;
    extern const unsigned char IBMPlexMonoRegular_ttf[];
    extern const int IBMPlexMonoRegular_ttfSize;
    extern const unsigned char ostrellogo1x_png[];
    extern const int ostrellogo1x_pngSize;
    extern const unsigned char ostrellogo2x_png[];
    extern const int ostrellogo2x_pngSize;
    extern const unsigned char ostrellogo3x_png[];
    extern const int ostrellogo3x_pngSize;
}

namespace pelorbank::EmbeddedResources
{
    const char* const resourceNames[count] = {
        "ArchivoPelorbank400_ttf", "ArchivoPelorbank600_ttf", "IBMPlexMonoRegular_ttf",
        "ostrellogo1x_png", "ostrellogo2x_png", "ostrellogo3x_png"
    };

    const char* const fileNames[count] = {
        "ArchivoPelorbank-400.ttf", "ArchivoPelorbank-600.ttf", "IBMPlexMono-Regular.ttf",
        "ostrel-logo@1x.png", "ostrel-logo@2x.png", "ostrel-logo@3x.png"
    };

    namespace
    {
        struct Contents
        {
            const unsigned char* bytes;
            // The size is bound by reference to the other file's object, so building this row
            // needs only that object's address and not its value, whatever order the static
            // objects are set up in.
            const int& size;
        };

        const Contents contents[count] = {
            { embedded::ArchivoPelorbank400_ttf, embedded::ArchivoPelorbank400_ttfSize },
            { embedded::ArchivoPelorbank600_ttf, embedded::ArchivoPelorbank600_ttfSize },
            { embedded::IBMPlexMonoRegular_ttf, embedded::IBMPlexMonoRegular_ttfSize },
            { embedded::ostrellogo1x_png, embedded::ostrellogo1x_pngSize },
            { embedded::ostrellogo2x_png, embedded::ostrellogo2x_pngSize },
            { embedded::ostrellogo3x_png, embedded::ostrellogo3x_pngSize },
        };

        const char* entry (int index, std::int32_t& sizeOut) noexcept
        {
            // Covers the -1 that indexOf returns for an unknown name, as well as any other index
            // outside the table.
            if (index < 0 || index >= count)
            {
                sizeOut = 0;
                return nullptr;
            }

            sizeOut = contents[index].size;
            return reinterpret_cast<const char*> (contents[index].bytes);
        }
    }

    std::int32_t hashName (const char* name) noexcept
    {
        std::uint32_t hash = 0; // unsigned, so the wrap on overflow is defined
        for (auto* p = name; *p != 0; ++p)
            hash = hash * 31u + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<signed char> (*p)));
        return static_cast<std::int32_t> (hash);
    }

    int indexOf (const char* name, const char* const* names, int numNames) noexcept
    {
        // A null or empty name never matches, and hashName is never called on null.
        if (name == nullptr || *name == 0)
            return -1;

        const auto hash = hashName (name);
        for (int i = 0; i < numNames; ++i)
            // The hash only narrows the search: a different name with the same
            // hash must not be handed another file.
            if (hashName (names[i]) == hash && std::strcmp (names[i], name) == 0)
                return i;

        return -1;
    }

    const char* find (const char* resourceName, std::int32_t& sizeOut) noexcept
    {
        return entry (indexOf (resourceName, resourceNames, count), sizeOut);
    }

    const char* findByFileName (const char* fileName, std::int32_t& sizeOut) noexcept
    {
        // A plain strcmp scan in table order, so the first equal entry wins; the match then goes
        // through find, so both lookups share one path.
        if (fileName != nullptr)
            for (int i = 0; i < count; ++i)
                if (std::strcmp (fileNames[i], fileName) == 0)
                    return find (resourceNames[i], sizeOut);

        sizeOut = 0;
        return nullptr;
    }
}
