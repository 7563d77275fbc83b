# Cross build for 64-bit ARM Linux (aarch64) with Debian's cross compiler, linking the arm64 libraries that
# multiarch installs under /usr/lib/aarch64-linux-gnu. Test programs run under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_OBJDUMP ${triple}-objdump)
set(CMAKE_STRIP ${triple}-strip)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})

# Headers and libraries of the arm64 packages live beside the build machine's own, so the search roots stay
# the system's and pkg-config is pointed at the arm64 .pc files.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The programs run against the arm64 C library that multiarch installs (libc6:arm64), loader included. Not
# against the cross compiler's copy in /usr/aarch64-linux-gnu (`-L`): its loader is another build than the
# libc.so.6 the library search then finds, and the pair hangs in the first thread start.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
