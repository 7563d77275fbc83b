# GoogleTest for a cross build: Debian ships it prebuilt for the build machine only, so its sources
# (/usr/src/googletest, from libgtest-dev) are built with the project. Gives GTest::gtest, GTest::gtest_main,
# GTest::gmock and GTest::gmock_main as find_package does.
set(KEYHOLD_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${KEYHOLD_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
    # Its own warnings are not ours to fix.
    target_compile_options(${library} PRIVATE -w)
endforeach()
