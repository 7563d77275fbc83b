# Test programs of a cross build run under wine (the toolchain's emulator), in a wine prefix of this build
# tree's own (`wine-prefix` in the build folder, or $WINEPREFIX as it was at configure time). A prefix shared
# with other builds or left in /tmp breaks in ways that are hard to see: one made before 32-bit wine was
# installed can no longer start any program ("could not load kernel32.dll").
# Two more things keep the first build and the first test run on a fresh machine from failing:
# - The tests are listed when ctest runs, not as a build step: listing them at build time runs every test
#   program under wine with a 5-second limit, and creating a wine prefix takes longer than that.
# - The prefix is made here, once, at configure time, so that listing them under ctest finds it ready.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run\\.sh$")
    if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
        set(KEYHOLD_WINE_PREFIX $ENV{WINEPREFIX})
    else()
        set(KEYHOLD_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
    endif()
    # The tests' emulator: the source tree's wine-run.sh with this tree's prefix as the default.
    set(KEYHOLD_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run-build.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
        WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
    if(NOT EXISTS ${KEYHOLD_WINE_PREFIX}/system.reg)
        message(STATUS "Creating the wine prefix ${KEYHOLD_WINE_PREFIX} for the tests")
        # Output to files, not pipes: wine's server outlives the program and would hold a pipe open.
        execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit
            INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
            TIMEOUT 300 RESULT_VARIABLE result)
        # wine's server writes the prefix's registry files a few seconds after the program has returned (as
        # it ends, or soon after when it keeps running): wait for them.
        foreach(second RANGE 60)
            if(EXISTS ${KEYHOLD_WINE_PREFIX}/system.reg)
                break()
            endif()
            execute_process(COMMAND sleep 1)
        endforeach()
        if(NOT EXISTS ${KEYHOLD_WINE_PREFIX}/system.reg)
            message(WARNING "wine could not create the prefix ${KEYHOLD_WINE_PREFIX} (${result}): the tests "
                "cannot run")
        endif()
    endif()
endif()
