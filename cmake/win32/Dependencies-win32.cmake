# The cross build compiles its third-party libraries from Debian's sources:
# Debian ships no mingw build of pugixml, libcurl or GoogleTest.

# pugixml from its Debian source package (scripts/fetch-win32-sources.sh).
set(RTQ_PUGIXML_SOURCE_DIR "" CACHE PATH "Unpacked Debian source package of pugixml")
if(NOT EXISTS "${RTQ_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
    message(FATAL_ERROR "RTQ_PUGIXML_SOURCE_DIR ('${RTQ_PUGIXML_SOURCE_DIR}') has no src/pugixml.cpp: "
                        "run scripts/fetch-win32-sources.sh and pass its pugixml folder")
endif()
add_library(rtq_pugixml_static STATIC "${RTQ_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
target_include_directories(rtq_pugixml_static SYSTEM PUBLIC "${RTQ_PUGIXML_SOURCE_DIR}/src")
# Not our code: its warnings must not fail an RTQ_WERROR build.
target_compile_options(rtq_pugixml_static PRIVATE -w)
target_link_libraries(rtq_pugixml INTERFACE rtq_pugixml_static)

# libcurl from its Debian source package, for the Windows ftpdeploy.exe:
# static, TLS through Windows' own Schannel, only what FTP needs.
# FindCURL.cmake beside this file makes find_package(CURL) take CURL::libcurl.
set(RTQ_CURL_SOURCE_DIR "" CACHE PATH "Unpacked Debian source package of curl")
function(rtq_add_curl)
    if(NOT EXISTS "${RTQ_CURL_SOURCE_DIR}/include/curl/curl.h")
        message(FATAL_ERROR "RTQ_CURL_SOURCE_DIR ('${RTQ_CURL_SOURCE_DIR}') has no include/curl/curl.h: "
                            "run scripts/fetch-win32-sources.sh and pass its curl folder")
    endif()
    # Normal variables in this function's scope reach only curl's options.
    set(BUILD_SHARED_LIBS OFF)
    set(BUILD_CURL_EXE OFF)
    set(BUILD_TESTING OFF)
    set(ENABLE_MANUAL OFF)
    set(CURL_ENABLE_EXPORT_TARGET OFF)
    set(CURL_USE_SCHANNEL ON)
    set(CURL_USE_OPENSSL OFF)
    set(CURL_USE_LIBSSH2 OFF)
    set(CURL_USE_LIBPSL OFF)
    set(CURL_ZLIB OFF)
    set(USE_LIBIDN2 OFF)
    set(ENABLE_UNICODE OFF)
    foreach(RTQ_PROTOCOL DICT FILE GOPHER IMAP LDAP LDAPS MQTT POP3 RTSP SMB SMTP TELNET TFTP)
        set(CURL_DISABLE_${RTQ_PROTOCOL} ON)
    endforeach()
    add_subdirectory(${RTQ_CURL_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_curl EXCLUDE_FROM_ALL SYSTEM)
    target_compile_options(libcurl PRIVATE -w)
endfunction()
if(NOT RTQ_CURL_SOURCE_DIR STREQUAL "")
    rtq_add_curl()
endif()
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

# GoogleTest from Debian's /usr/src/googletest (package googletest), as static
# libraries of this tree. Its own CMake names them GTest::gtest, GTest::gtest_main,
# GTest::gmock; FindGTest.cmake beside this file makes find_package(GTest) take them.
function(rtq_add_googletest)
    if(NOT EXISTS "${RTQ_GOOGLETEST_SOURCE_DIR}/googletest/src/gtest-all.cc")
        message(FATAL_ERROR "no GoogleTest sources in '${RTQ_GOOGLETEST_SOURCE_DIR}': run scripts/install-deps.sh test")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    # It looks for a Python of its own tests, which are not built; Debian's is the one to find.
    set(Python_EXECUTABLE /usr/bin/python3)
    add_subdirectory(${RTQ_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(RTQ_GTEST_TARGET gtest gtest_main gmock gmock_main)
        target_compile_options(${RTQ_GTEST_TARGET} PRIVATE -w)
    endforeach()
    # CTest reads the case list from the program's standard output; keep it
    # free of the CR that msvcrt's text mode puts before every LF.
    target_sources(gtest_main INTERFACE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/BinaryStdout-win32.cpp)
endfunction()
if(RTQ_BUILD_TESTS)
    set(RTQ_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
    rtq_add_googletest()
endif()
