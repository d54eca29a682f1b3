/*
 * Copies or clears large blocks, using streaming stores that bypass the caches for blocks of at
 * least 1 MiB when SSE2 is available, and plain memcpy or memset otherwise. A streamed block is
 * split into a head up to the destination's next 64-byte boundary, a body of whole 64-byte lines
 * and a tail; the head and tail go through memcpy or memset. A store fence after the body orders
 * the streamed writes before the call returns.
 */
#include "ui/render/BulkPixels.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace pelorbank::ui
{
    namespace
    {
        constexpr size_t streamingFrom = 1u << 20; // smaller blocks may stay in the caches for what follows
        constexpr size_t line = 64;

        // Bytes up to the first 64-byte boundary of p.
        size_t headOf (const void* p) noexcept
        {
            // The bytes needed to reach alignment: an address ending in 0x28 gives 64 - 40 = 24,
            // and an aligned address gives 0 because the outer mask turns 64 into 0.
            return (line - (reinterpret_cast<std::uintptr_t> (p) & (line - 1))) & (line - 1);
        }
    }

    void copyBulk (void* to, const void* from, size_t bytes) noexcept
    {
       #if defined(__SSE2__)
        if (bytes >= streamingFrom)
        {
            auto* d = static_cast<std::uint8_t*> (to);
            auto* s = static_cast<const std::uint8_t*> (from);
            // Blocks this large always exceed the head of at most 63 bytes.
            const auto head = headOf (d);
            std::memcpy (d, s, head);
            d += head;
            s += head;
            bytes -= head;
            // Rounds down to whole 64-byte lines; the tail copy below takes the rest.
            const auto body = bytes & ~(line - 1);
            for (size_t i = 0; i < body; i += line)
            {
                // Loads stay unaligned because only the destination was aligned; streaming stores
                // need that 16-byte alignment.
                const auto a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i));
                const auto b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i + 16));
                const auto c = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i + 32));
                const auto e = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i + 48));
                _mm_stream_si128 (reinterpret_cast<__m128i*> (d + i), a);
                _mm_stream_si128 (reinterpret_cast<__m128i*> (d + i + 16), b);
                _mm_stream_si128 (reinterpret_cast<__m128i*> (d + i + 32), c);
                _mm_stream_si128 (reinterpret_cast<__m128i*> (d + i + 48), e);
            }
            // Streaming stores are weakly ordered, so the fence makes them visible before later
            // writes.
            _mm_sfence();
            std::memcpy (d + body, s + body, bytes - body);
            return;
        }
       #endif
        std::memcpy (to, from, bytes);
    }

    void clearBulk (void* to, size_t bytes) noexcept
    {
       #if defined(__SSE2__)
        if (bytes >= streamingFrom)
        {
            auto* d = static_cast<std::uint8_t*> (to);
            const auto head = headOf (d);
            std::memset (d, 0, head);
            d += head;
            bytes -= head;
            const auto body = bytes & ~(line - 1);
            const auto zero = _mm_setzero_si128();
            // The body is filled in 16-byte steps, four per line.
            for (size_t i = 0; i < body; i += 16)
                _mm_stream_si128 (reinterpret_cast<__m128i*> (d + i), zero);
            _mm_sfence();
            std::memset (d + body, 0, bytes - body);
            return;
        }
       #endif
        std::memset (to, 0, bytes);
    }
}
