# Sourced by build.sh and test.sh after they set $root: reads the options
# that choose a build from the front of the arguments, leaving the rest in $@.
#   --clang        compile with clang instead of the system's compiler (gcc)
#   --engine-only  only the engine, its tests and benchmarks, no framework
# Each choice builds in a folder of its own (build/, build-clang/,
# build-engine/, build-clang-engine/), so a folder keeps one compiler.
use_clang=0
engine_only=0
while [ "$#" -gt 0 ]; do
    case "$1" in
        --clang) use_clang=1 ;;
        --engine-only) engine_only=1 ;;
        *) break ;;
    esac
    shift
done

build="$root/build"
configure_options=()
setup_options=()
if [ "$use_clang" -eq 1 ]; then
    build="$build-clang"
    configure_options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    setup_options+=(--clang)
fi
if [ "$engine_only" -eq 1 ]; then
    build="$build-engine"
    configure_options+=(-DPELORBANK_ENGINE_ONLY=ON)
fi
