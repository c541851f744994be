# Cross-build for 64-bit Windows (x86_64), for hosts that run only 64-bit programs. Its float
# maths is SSE already. Its programs carry the suffix "64" (Tovaline64.exe), set in the top
# CMakeLists.txt.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_tovaline_triple x86_64-w64-mingw32)
set(_tovaline_arch_flags "")
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
