# Cross build for 32-bit Windows with Debian's mingw-w64; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(RTQ_MINGW_TRIPLE i686-w64-mingw32)
# The -posix thread model: the default win32 model has no std::mutex or std::call_once.
set(CMAKE_C_COMPILER ${RTQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RTQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RTQ_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RTQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libgcc, libstdc++ and winpthread: no MinGW runtime DLL beside our
# files. -static-libgcc/-static-libstdc++ alone would still import
# libwinpthread-1.dll.
set(RTQ_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${RTQ_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${RTQ_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${RTQ_MINGW_STATIC_RUNTIME}")

# Test programs run through Wine; the prefix comes from scripts/wine-env.sh.
find_program(RTQ_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RTQ_WINE})

# List the GoogleTest cases when CTest starts, inside the run's Wine prefix,
# not at build time (which would need a prefix, and would fall back to ~/.wine).
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
