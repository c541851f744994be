# What both Windows cross-builds share, included by their toolchain files once they have set
# _tovaline_triple (the mingw-w64 target) and _tovaline_arch_flags.
# Debian's mingw-w64, posix threads variant. Everything is linked statically, zlib and libpng
# included, so the programs need only the DLLs every Windows has.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${_tovaline_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tovaline_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_tovaline_triple}-windres)
set(CMAKE_AR ${_tovaline_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_tovaline_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${_tovaline_triple}-objdump CACHE FILEPATH "")

# libpng is cross-built by scripts/setup into build/deps; zlib comes with Debian's mingw packages.
get_filename_component(_tovaline_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_tovaline_libpng "${_tovaline_top}/build/deps/libpng-${CMAKE_SYSTEM_PROCESSOR}")
set(CMAKE_FIND_ROOT_PATH /usr/${_tovaline_triple} "${_tovaline_libpng}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows' platform files put ".dll.a" first among the library suffixes, so a plain search for
# zlib finds mingw's import library libz.dll.a and the programs would need zlib1.dll, which
# Windows does not have. Name the static archives outright.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY "/usr/${_tovaline_triple}/lib/libz.a" CACHE FILEPATH "zlib, static")
set(ZLIB_INCLUDE_DIR "/usr/${_tovaline_triple}/include" CACHE PATH "")
set(PNG_LIBRARY "${_tovaline_libpng}/lib/libpng16.a" CACHE FILEPATH "libpng, static")
set(PNG_PNG_INCLUDE_DIR "${_tovaline_libpng}/include" CACHE PATH "")

# Hardening. The stack protector guards every function with an array or an address-taken local;
# GCC links its libssp for the check and the guard (statically, as everything here), and the
# guard's random seed comes from CryptGenRandom in advapi32.dll. _FORTIFY_SOURCE=2 works with
# this toolchain: mingw-w64's headers (10.0) route memcpy, strcpy, sprintf and the like through
# libssp's checked versions where the compiler knows the buffer's size (only where optimising,
# as the Release builds do). What it cannot do: Control Flow Guard (GCC has no option to emit
# its checks, and binutils 2.40's ld writes no guard tables) and SafeSEH (ld writes no table of
# safe exception handlers into a 32-bit program; 64-bit programs unwind from tables and need none).
set(_tovaline_hardening "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(CMAKE_C_FLAGS_INIT "${_tovaline_arch_flags} ${_tovaline_hardening}")
set(CMAKE_CXX_FLAGS_INIT "${_tovaline_arch_flags} ${_tovaline_hardening}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -fstack-protector-strong")
