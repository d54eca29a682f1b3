# Writes one file as a C++ byte array: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Line breaks every 32 bytes keep the generated file readable by editors.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
namespace pelorbank::embedded
{
    extern const unsigned char ${SYMBOL}[];
    extern const int ${SYMBOL}Size;
    alignas (16) const unsigned char ${SYMBOL}[] = {
${bytes}
    };
    const int ${SYMBOL}Size = ${byte_count};
}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
