# What a Windows build (mingw-w64, see toolchain-mingw64.cmake) needs beyond the common setup:
# GoogleTest built from Debian's sources, Unicode Win32 headers of the Windows 7 API level, and
# the compiler's runtime DLLs beside the programs so they start (under Wine too) from bin/.

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# No Qt in the cross build unless a Qt for mingw is given (tools/build-qt-mingw builds one and
# the program with it), and no benchmarks: they measure the Linux backend.
option(ZEL_WINDOWS_GUI "Build the Qt programs for Windows (needs a mingw Qt)" OFF)
set(ZEL_MINGW_QT "" CACHE PATH "Qt 6 for mingw (tools/build-qt-mingw builds it)")
if(ZEL_WINDOWS_GUI)
    if(NOT EXISTS ${ZEL_MINGW_QT}/lib/cmake/Qt6/Qt6Config.cmake)
        message(FATAL_ERROR "ZEL_WINDOWS_GUI needs a Qt 6 for mingw: -DZEL_MINGW_QT=FOLDER "
                            "(tools/build-qt-mingw builds one)")
    endif()
    set(ZEL_BUILD_GUI ON CACHE BOOL "Build the Qt programs and libraries" FORCE)
    # The target's Qt, run with the host's Qt tools (moc, uic, rcc) of the same version.
    list(APPEND CMAKE_FIND_ROOT_PATH ${ZEL_MINGW_QT})
    list(APPEND CMAKE_PREFIX_PATH ${ZEL_MINGW_QT})
    set(QT_HOST_PATH /usr CACHE PATH "The host's Qt (its tools run in the cross build)")
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
                    OUTPUT_VARIABLE host_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${host_multiarch}/cmake CACHE PATH
        "The host Qt's CMake packages")
    # Qt's DLLs beside the programs, and the plugins in the folders Qt looks for them in beside
    # the program: the platform plugins (windows; offscreen for tests) and the native style.
    foreach(dll Qt6Core Qt6Gui Qt6Widgets Qt6Test)
        file(COPY ${ZEL_MINGW_QT}/bin/${dll}.dll DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    endforeach()
    foreach(plugin platforms/qwindows platforms/qoffscreen styles/qwindowsvistastyle)
        get_filename_component(folder ${plugin} DIRECTORY)
        if(EXISTS ${ZEL_MINGW_QT}/plugins/${plugin}.dll)
            file(COPY ${ZEL_MINGW_QT}/plugins/${plugin}.dll
                 DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder})
        endif()
    endforeach()
else()
    set(ZEL_BUILD_GUI OFF CACHE BOOL "Build the Qt programs and libraries" FORCE)
endif()
set(ZEL_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
# Debian has no OpenSSL for mingw, which the erase reports are signed with:
# tools/build-mingw-openssl builds its libcrypto (tools/ci-windows passes it on).
set(ZEL_MINGW_OPENSSL "" CACHE PATH "OpenSSL for mingw (tools/build-mingw-openssl prints it)")
if(NOT ZEL_MINGW_OPENSSL OR NOT EXISTS ${ZEL_MINGW_OPENSSL}/lib/libcrypto.a)
    message(FATAL_ERROR "The Windows build needs OpenSSL for mingw: "
                        "-DZEL_MINGW_OPENSSL=$(tools/build-mingw-openssl)")
endif()
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_INCLUDE_DIR ${ZEL_MINGW_OPENSSL}/include CACHE PATH "" FORCE)
# FindOpenSSL looks for a mingw build's library under this name.
set(LIB_EAY ${ZEL_MINGW_OPENSSL}/lib/libcrypto.a CACHE FILEPATH "" FORCE)

# Libraries that are headers only (nlohmann/json, CLI11): the host's copies serve, but only
# their own folders may be on the include path (all of /usr/include would bring the host's C
# library headers). Each gets a package configuration of this build's own.
function(zel_host_headers package target folder)
    set(headers ${CMAKE_BINARY_DIR}/host-headers/${package})
    set(config ${CMAKE_BINARY_DIR}/host-cmake/${package})
    if(NOT EXISTS /usr/include/${folder})
        message(FATAL_ERROR "/usr/include/${folder} missing (tools/bootstrap installs it)")
    endif()
    file(MAKE_DIRECTORY ${headers})
    if(NOT EXISTS ${headers}/${folder})
        file(CREATE_LINK /usr/include/${folder} ${headers}/${folder} SYMBOLIC)
    endif()
    file(WRITE ${config}/${package}Config.cmake
         "if(NOT TARGET ${target})\n"
         "    add_library(${target} INTERFACE IMPORTED)\n"
         "    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${headers})\n"
         "endif()\n")
    set(${package}_DIR ${config} CACHE PATH "${package} for the cross build" FORCE)
endfunction()
zel_host_headers(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
zel_host_headers(CLI11 CLI11::CLI11 CLI)

# GoogleTest: Debian ships its sources, not a mingw build.
set(ZEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT TARGET GTest::gtest)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${ZEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main)
        # Its own warnings are not ours to fix.
        target_compile_options(${t} PRIVATE -w)
        if(NOT TARGET GTest::${t})  # newer sources name them themselves
            add_library(GTest::${t} ALIAS ${t})
        endif()
    endforeach()
endif()

# The runtime of the posix thread model, once per process (DLLs, not a static copy in every
# module of ours, so one heap, one exception runtime and one thread library are shared).
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "mingw-w64 runtime ${dll} not found")
    endif()
    file(COPY ${path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()

# Tests run under Wine in a prefix of this build's own (cmake/wine-run), and are listed when
# ctest runs rather than at build time, so building needs no Wine.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(ZEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "Wine prefix of the test runs")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run ${ZEL_WINEPREFIX}
                                      ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
    # A program starts slower under Wine than natively (seconds on a busy machine): listing its
    # tests gets a minute where no other time is asked for, not five seconds.
    function(gtest_discover_tests target)
        if(NOT "DISCOVERY_TIMEOUT" IN_LIST ARGN)
            list(APPEND ARGN DISCOVERY_TIMEOUT 60)
        endif()
        _gtest_discover_tests(${target} ${ARGN})
    endfunction()
    # Made now, once: listing a program's tests must not wait for it (a few seconds).
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot make the Wine prefix ${ZEL_WINEPREFIX}")
    endif()
endif()
