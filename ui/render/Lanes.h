#pragma once

// The lane types the drawing kernels are written over once: four 32-bit
// lanes in 128 bits (SSE2, the baseline) and eight in 256 bits (AVX2, chosen
// at run time). Each eight-lane operation gives on each 128-bit half what the
// four-lane one gives (packs, unpacks and byte shifts stay within halves), so
// a kernel makes the same bytes over either. The lookups and the doubles'
// operations (two registers of doubles to one of 32-bit lanes) work across
// the whole register, in pixel order, alike at either width.
//
// The operations are always inlined, and the eight-lane ones need AVX2: a
// kernel over Lanes8 is instantiated explicitly with
// __attribute__ ((target ("avx2"))), and only called where the processor has it.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
 #define PELORBANK_RENDER_LANES 1
 #include <immintrin.h>
#else
 #define PELORBANK_RENDER_LANES 0
#endif

#if PELORBANK_RENDER_LANES
 #define PELORBANK_LANES4 static inline __attribute__ ((always_inline))
 #define PELORBANK_LANES8 static inline __attribute__ ((always_inline, target ("avx2")))

namespace pelorbank::ui::render
{
struct Lanes4
{
    using F = __m128;
    using I = __m128i;
    static constexpr int width = 4;

    PELORBANK_LANES4 F splat (float v) noexcept { return _mm_set1_ps (v); }
    PELORBANK_LANES4 F load (const float* p) noexcept { return _mm_loadu_ps (p); }
    PELORBANK_LANES4 F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    PELORBANK_LANES4 F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    PELORBANK_LANES4 F toFloat (I a) noexcept { return _mm_cvtepi32_ps (a); }
    PELORBANK_LANES4 I truncate (F a) noexcept { return _mm_cvttps_epi32 (a); }
    // All ones where a is not less than b (NaN included).
    PELORBANK_LANES4 I notLess (F a, F b) noexcept { return _mm_castps_si128 (_mm_cmpnlt_ps (a, b)); }

    PELORBANK_LANES4 I zero() noexcept { return _mm_setzero_si128(); }
    PELORBANK_LANES4 I splat32 (int v) noexcept { return _mm_set1_epi32 (v); }
    PELORBANK_LANES4 I splat16 (short v) noexcept { return _mm_set1_epi16 (v); }
    PELORBANK_LANES4 I load (const void* p) noexcept { return _mm_loadu_si128 (static_cast<const I*> (p)); }
    PELORBANK_LANES4 void store (void* p, I a) noexcept { _mm_storeu_si128 (static_cast<I*> (p), a); }
    PELORBANK_LANES4 I bitAnd (I a, I b) noexcept { return _mm_and_si128 (a, b); }
    PELORBANK_LANES4 I bitAndNot (I a, I b) noexcept { return _mm_andnot_si128 (a, b); }
    PELORBANK_LANES4 I bitOr (I a, I b) noexcept { return _mm_or_si128 (a, b); }
    PELORBANK_LANES4 I bitXor (I a, I b) noexcept { return _mm_xor_si128 (a, b); }
    // Where mask is all ones a, else b.
    PELORBANK_LANES4 I select (I mask, I a, I b) noexcept { return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b)); }
    PELORBANK_LANES4 bool none (I a) noexcept { return _mm_movemask_epi8 (a) == 0; }
    PELORBANK_LANES4 bool all (I a) noexcept { return _mm_movemask_epi8 (a) == 0xffff; }

    PELORBANK_LANES4 I add8 (I a, I b) noexcept { return _mm_add_epi8 (a, b); }
    PELORBANK_LANES4 I addSaturated8 (I a, I b) noexcept { return _mm_adds_epu8 (a, b); }
    PELORBANK_LANES4 I subSaturated8 (I a, I b) noexcept { return _mm_subs_epu8 (a, b); }
    PELORBANK_LANES4 I max8 (I a, I b) noexcept { return _mm_max_epu8 (a, b); }
    PELORBANK_LANES4 I add16 (I a, I b) noexcept { return _mm_add_epi16 (a, b); }
    PELORBANK_LANES4 I sub16 (I a, I b) noexcept { return _mm_sub_epi16 (a, b); }
    template <int n> PELORBANK_LANES4 I shiftRight16 (I a) noexcept { return _mm_srli_epi16 (a, n); }
    // The fourth 16-bit lane of each four into all four.
    PELORBANK_LANES4 I spreadFourth16 (I a) noexcept
    {
        return _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (a, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
    }
    PELORBANK_LANES4 I mulLow16 (I a, I b) noexcept { return _mm_mullo_epi16 (a, b); }
    PELORBANK_LANES4 I mulHigh16 (I a, I b) noexcept { return _mm_mulhi_epu16 (a, b); }
    PELORBANK_LANES4 I add32 (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
    PELORBANK_LANES4 I sub32 (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
    // The low 32 bits of each product (SSE2 has no such multiply).
    PELORBANK_LANES4 I mulLow32 (I a, I b) noexcept
    {
        const auto even = _mm_mul_epu32 (a, b);
        const auto odd = _mm_mul_epu32 (_mm_srli_epi64 (a, 32), _mm_srli_epi64 (b, 32));
        return _mm_unpacklo_epi32 (_mm_shuffle_epi32 (even, _MM_SHUFFLE (0, 0, 2, 0)),
                                   _mm_shuffle_epi32 (odd, _MM_SHUFFLE (0, 0, 2, 0)));
    }
    PELORBANK_LANES4 I greater32 (I a, I b) noexcept { return _mm_cmpgt_epi32 (a, b); }
    PELORBANK_LANES4 I equal32 (I a, I b) noexcept { return _mm_cmpeq_epi32 (a, b); }
    template <int n> PELORBANK_LANES4 I shiftRight32 (I a) noexcept { return _mm_srli_epi32 (a, n); }
    template <int n> PELORBANK_LANES4 I shiftLeft32 (I a) noexcept { return _mm_slli_epi32 (a, n); }
    template <int n> PELORBANK_LANES4 I shiftRightSigned32 (I a) noexcept { return _mm_srai_epi32 (a, n); }
    // Signed (SSE2 has no such minimum or maximum).
    PELORBANK_LANES4 I min32 (I a, I b) noexcept { return select (greater32 (a, b), b, a); }
    PELORBANK_LANES4 I max32 (I a, I b) noexcept { return select (greater32 (a, b), a, b); }
    // 0, 1, 2, 3.
    PELORBANK_LANES4 I ramp32() noexcept { return _mm_setr_epi32 (0, 1, 2, 3); }
    // Within each 128-bit half, as the wider lanes do.
    template <int bytes> PELORBANK_LANES4 I shiftRightBytes (I a) noexcept { return _mm_srli_si128 (a, bytes); }
    PELORBANK_LANES4 I packSigned32 (I a, I b) noexcept { return _mm_packs_epi32 (a, b); }
    PELORBANK_LANES4 I packUnsigned16 (I a, I b) noexcept { return _mm_packus_epi16 (a, b); }
    PELORBANK_LANES4 I interleaveLow8 (I a, I b) noexcept { return _mm_unpacklo_epi8 (a, b); }
    PELORBANK_LANES4 I interleaveHigh8 (I a, I b) noexcept { return _mm_unpackhi_epi8 (a, b); }
    PELORBANK_LANES4 I interleaveLow16 (I a, I b) noexcept { return _mm_unpacklo_epi16 (a, b); }
    PELORBANK_LANES4 I interleaveLow32 (I a, I b) noexcept { return _mm_unpacklo_epi32 (a, b); }
    PELORBANK_LANES4 I interleaveHigh32 (I a, I b) noexcept { return _mm_unpackhi_epi32 (a, b); }

    // The entries of a table at four indexes (SSE2 has no gather, nor a
    // variable shuffle for entries within four of each other).
    PELORBANK_LANES4 I gather32 (const int* table, I index) noexcept
    {
        alignas (16) int at[4];
        _mm_store_si128 (reinterpret_cast<I*> (at), index);
        return _mm_setr_epi32 (table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
    }
    // The same where every index is below four.
    PELORBANK_LANES4 I gatherNear32 (const int* table, I index) noexcept { return gather32 (table, index); }

    // Doubles, half as many to the lanes: two of them hold a double for each
    // 32-bit lane.
    using D = __m128d;
    PELORBANK_LANES4 D splatD (double v) noexcept { return _mm_set1_pd (v); }
    PELORBANK_LANES4 D loadD (const double* p) noexcept { return _mm_loadu_pd (p); }
    PELORBANK_LANES4 D addD (D a, D b) noexcept { return _mm_add_pd (a, b); }
    PELORBANK_LANES4 D minD (D a, D b) noexcept { return _mm_min_pd (a, b); }
    PELORBANK_LANES4 D bitAndD (D a, D b) noexcept { return _mm_and_pd (a, b); }
    PELORBANK_LANES4 D bitOrD (D a, D b) noexcept { return _mm_or_pd (a, b); }
    // All ones where a is at least b (NaN not).
    PELORBANK_LANES4 D atLeastD (D a, D b) noexcept { return _mm_cmpge_pd (a, b); }
    PELORBANK_LANES4 bool noneD (D a) noexcept { return _mm_movemask_pd (a) == 0; }
    PELORBANK_LANES4 double leastD (D a) noexcept { return _mm_cvtsd_f64 (_mm_min_pd (a, _mm_unpackhi_pd (a, a))); }
    // Whole doubles to 32-bit lanes: low's in the low lanes, high's above.
    PELORBANK_LANES4 I toInt32 (D low, D high) noexcept { return _mm_unpacklo_epi64 (_mm_cvtpd_epi32 (low), _mm_cvtpd_epi32 (high)); }
};

struct Lanes8
{
    using F = __m256;
    using I = __m256i;
    static constexpr int width = 8;

    PELORBANK_LANES8 F splat (float v) noexcept { return _mm256_set1_ps (v); }
    PELORBANK_LANES8 F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    PELORBANK_LANES8 F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    PELORBANK_LANES8 F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    PELORBANK_LANES8 F toFloat (I a) noexcept { return _mm256_cvtepi32_ps (a); }
    PELORBANK_LANES8 I truncate (F a) noexcept { return _mm256_cvttps_epi32 (a); }
    PELORBANK_LANES8 I notLess (F a, F b) noexcept { return _mm256_castps_si256 (_mm256_cmp_ps (a, b, _CMP_NLT_US)); }

    PELORBANK_LANES8 I zero() noexcept { return _mm256_setzero_si256(); }
    PELORBANK_LANES8 I splat32 (int v) noexcept { return _mm256_set1_epi32 (v); }
    PELORBANK_LANES8 I splat16 (short v) noexcept { return _mm256_set1_epi16 (v); }
    PELORBANK_LANES8 I load (const void* p) noexcept { return _mm256_loadu_si256 (static_cast<const I*> (p)); }
    PELORBANK_LANES8 void store (void* p, I a) noexcept { _mm256_storeu_si256 (static_cast<I*> (p), a); }
    PELORBANK_LANES8 I bitAnd (I a, I b) noexcept { return _mm256_and_si256 (a, b); }
    PELORBANK_LANES8 I bitAndNot (I a, I b) noexcept { return _mm256_andnot_si256 (a, b); }
    PELORBANK_LANES8 I bitOr (I a, I b) noexcept { return _mm256_or_si256 (a, b); }
    PELORBANK_LANES8 I bitXor (I a, I b) noexcept { return _mm256_xor_si256 (a, b); }
    PELORBANK_LANES8 I select (I mask, I a, I b) noexcept { return _mm256_blendv_epi8 (b, a, mask); }
    PELORBANK_LANES8 bool none (I a) noexcept { return _mm256_testz_si256 (a, a) != 0; }
    PELORBANK_LANES8 bool all (I a) noexcept { return _mm256_movemask_epi8 (a) == -1; }

    PELORBANK_LANES8 I add8 (I a, I b) noexcept { return _mm256_add_epi8 (a, b); }
    PELORBANK_LANES8 I addSaturated8 (I a, I b) noexcept { return _mm256_adds_epu8 (a, b); }
    PELORBANK_LANES8 I subSaturated8 (I a, I b) noexcept { return _mm256_subs_epu8 (a, b); }
    PELORBANK_LANES8 I max8 (I a, I b) noexcept { return _mm256_max_epu8 (a, b); }
    PELORBANK_LANES8 I add16 (I a, I b) noexcept { return _mm256_add_epi16 (a, b); }
    PELORBANK_LANES8 I sub16 (I a, I b) noexcept { return _mm256_sub_epi16 (a, b); }
    template <int n> PELORBANK_LANES8 I shiftRight16 (I a) noexcept { return _mm256_srli_epi16 (a, n); }
    PELORBANK_LANES8 I spreadFourth16 (I a) noexcept
    {
        return _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (a, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
    }
    PELORBANK_LANES8 I mulLow16 (I a, I b) noexcept { return _mm256_mullo_epi16 (a, b); }
    PELORBANK_LANES8 I mulHigh16 (I a, I b) noexcept { return _mm256_mulhi_epu16 (a, b); }
    PELORBANK_LANES8 I add32 (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
    PELORBANK_LANES8 I sub32 (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
    PELORBANK_LANES8 I mulLow32 (I a, I b) noexcept { return _mm256_mullo_epi32 (a, b); }
    PELORBANK_LANES8 I greater32 (I a, I b) noexcept { return _mm256_cmpgt_epi32 (a, b); }
    PELORBANK_LANES8 I equal32 (I a, I b) noexcept { return _mm256_cmpeq_epi32 (a, b); }
    template <int n> PELORBANK_LANES8 I shiftRight32 (I a) noexcept { return _mm256_srli_epi32 (a, n); }
    template <int n> PELORBANK_LANES8 I shiftLeft32 (I a) noexcept { return _mm256_slli_epi32 (a, n); }
    template <int n> PELORBANK_LANES8 I shiftRightSigned32 (I a) noexcept { return _mm256_srai_epi32 (a, n); }
    PELORBANK_LANES8 I min32 (I a, I b) noexcept { return _mm256_min_epi32 (a, b); }
    PELORBANK_LANES8 I max32 (I a, I b) noexcept { return _mm256_max_epi32 (a, b); }
    PELORBANK_LANES8 I ramp32() noexcept { return _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7); }
    template <int bytes> PELORBANK_LANES8 I shiftRightBytes (I a) noexcept { return _mm256_srli_si256 (a, bytes); }
    PELORBANK_LANES8 I packSigned32 (I a, I b) noexcept { return _mm256_packs_epi32 (a, b); }
    PELORBANK_LANES8 I packUnsigned16 (I a, I b) noexcept { return _mm256_packus_epi16 (a, b); }
    PELORBANK_LANES8 I interleaveLow8 (I a, I b) noexcept { return _mm256_unpacklo_epi8 (a, b); }
    PELORBANK_LANES8 I interleaveHigh8 (I a, I b) noexcept { return _mm256_unpackhi_epi8 (a, b); }
    PELORBANK_LANES8 I interleaveLow16 (I a, I b) noexcept { return _mm256_unpacklo_epi16 (a, b); }
    PELORBANK_LANES8 I interleaveLow32 (I a, I b) noexcept { return _mm256_unpacklo_epi32 (a, b); }
    PELORBANK_LANES8 I interleaveHigh32 (I a, I b) noexcept { return _mm256_unpackhi_epi32 (a, b); }

    PELORBANK_LANES8 I gather32 (const int* table, I index) noexcept { return _mm256_i32gather_epi32 (table, index, 4); }
    // From one load of eight neighbouring entries.
    PELORBANK_LANES8 I gatherNear32 (const int* table, I index) noexcept
    {
        return _mm256_permutevar8x32_epi32 (_mm256_loadu_si256 (reinterpret_cast<const I*> (table)), index);
    }

    using D = __m256d;
    PELORBANK_LANES8 D splatD (double v) noexcept { return _mm256_set1_pd (v); }
    PELORBANK_LANES8 D loadD (const double* p) noexcept { return _mm256_loadu_pd (p); }
    PELORBANK_LANES8 D addD (D a, D b) noexcept { return _mm256_add_pd (a, b); }
    PELORBANK_LANES8 D minD (D a, D b) noexcept { return _mm256_min_pd (a, b); }
    PELORBANK_LANES8 D bitAndD (D a, D b) noexcept { return _mm256_and_pd (a, b); }
    PELORBANK_LANES8 D bitOrD (D a, D b) noexcept { return _mm256_or_pd (a, b); }
    PELORBANK_LANES8 D atLeastD (D a, D b) noexcept { return _mm256_cmp_pd (a, b, _CMP_GE_OQ); }
    PELORBANK_LANES8 bool noneD (D a) noexcept { return _mm256_movemask_pd (a) == 0; }
    PELORBANK_LANES8 double leastD (D a) noexcept
    {
        a = _mm256_min_pd (a, _mm256_permute4x64_pd (a, _MM_SHUFFLE (1, 0, 3, 2)));
        return _mm256_cvtsd_f64 (_mm256_min_pd (a, _mm256_permute_pd (a, 0x5)));
    }
    PELORBANK_LANES8 I toInt32 (D low, D high) noexcept { return _mm256_set_m128i (_mm256_cvtpd_epi32 (high), _mm256_cvtpd_epi32 (low)); }
};
} // namespace pelorbank::ui::render

 #undef PELORBANK_LANES4
 #undef PELORBANK_LANES8
#endif
