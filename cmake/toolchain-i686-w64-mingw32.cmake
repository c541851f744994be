# Cross-build for 32-bit Windows (i686), the build for Windows users.
# i686 does its float maths on the x87 unit by default, in 80-bit registers; SSE2 maths keeps
# single-precision results the same bits as on every other build, which the scale relies on.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_tovaline_triple i686-w64-mingw32)
set(_tovaline_arch_flags "-msse2 -mfpmath=sse")
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
