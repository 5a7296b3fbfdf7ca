# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threads: std::thread and
# std::mutex need them on GCC 12). Used for the libraries of the Windows build and for Melova:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows-mingw64.cmake -DMELOVA_WINDOWS_PREFIXES="p1;p2;..."
# MELOVA_WINDOWS_PREFIXES names the cross-built libraries' install prefixes (scripts/windows/build
# passes them); programs are found on the build machine, headers, libraries and packages only
# under the MinGW root and those prefixes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again: hand the prefixes on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MELOVA_WINDOWS_PREFIXES)
if(NOT MELOVA_WINDOWS_PREFIXES AND DEFINED ENV{MELOVA_WINDOWS_PREFIXES})
  set(MELOVA_WINDOWS_PREFIXES "$ENV{MELOVA_WINDOWS_PREFIXES}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${MELOVA_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross-built libraries only, never the build machine's.
set(pc_dirs "")
foreach(prefix ${MELOVA_WINDOWS_PREFIXES})
  list(APPEND pc_dirs ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" pc_dirs "${pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Qt's moc, rcc and uic come from the build machine's Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# Programs built here (the tests, the library template's maker) run through Wine, with the
# build's libraries' DLLs on their search path (scripts/windows/wine-run reads them from the
# build folder's cache).
get_filename_component(wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run})
