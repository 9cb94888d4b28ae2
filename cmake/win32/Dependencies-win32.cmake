# The cross build compiles its third-party libraries from Debian's sources:
# Debian ships no mingw build of pugixml, libcurl, libssh2, OpenSSL or GoogleTest.

# Stops the configure when the unpacked source in the cache variable lacks the file.
function(rtq_check_source VARIABLE MARKER PACKAGE)
    if(NOT EXISTS "${${VARIABLE}}/${MARKER}")
        message(FATAL_ERROR "${VARIABLE} ('${${VARIABLE}}') has no ${MARKER}: "
                            "run scripts/fetch-win32-sources.sh and pass its ${PACKAGE} folder")
    endif()
endfunction()

# pugixml from its Debian source package (scripts/fetch-win32-sources.sh).
set(RTQ_PUGIXML_SOURCE_DIR "" CACHE PATH "Unpacked Debian source package of pugixml")
rtq_check_source(RTQ_PUGIXML_SOURCE_DIR src/pugixml.cpp pugixml)
add_library(rtq_pugixml_static STATIC "${RTQ_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
target_include_directories(rtq_pugixml_static SYSTEM PUBLIC "${RTQ_PUGIXML_SOURCE_DIR}/src")
# Not our code: its warnings must not fail an RTQ_WERROR build.
target_compile_options(rtq_pugixml_static PRIVATE -w)
target_link_libraries(rtq_pugixml INTERFACE rtq_pugixml_static)

# OpenSSL's libcrypto from its Debian source package, for libssh2: static,
# built by OpenSSL's own Configure and make into _openssl/ (only libcrypto.a:
# no libssl, programs or tests), then its headers and archive copied into
# _openssl/install. The ExternalProject's stamps keep it from being built
# again while _openssl/ is there.
set(RTQ_OPENSSL_SOURCE_DIR "" CACHE PATH "Unpacked Debian source package of openssl")
function(rtq_add_openssl)
    rtq_check_source(RTQ_OPENSSL_SOURCE_DIR include/openssl/evp.h openssl)
    find_program(RTQ_PERL perl REQUIRED)
    include(ExternalProject)
    set(PREFIX ${CMAKE_BINARY_DIR}/_openssl)
    # Its own jobs: the logged build step runs outside the outer make's jobserver.
    include(ProcessorCount)
    ProcessorCount(JOBS)
    find_program(RTQ_MAKE NAMES gmake make REQUIRED)
    set(MAKE_COMMAND ${RTQ_MAKE} -j${JOBS})
    ExternalProject_Add(rtq_openssl_build
        SOURCE_DIR ${RTQ_OPENSSL_SOURCE_DIR}
        PREFIX ${PREFIX}
        BINARY_DIR ${PREFIX}/build
        INSTALL_DIR ${PREFIX}/install
        # No assembler: its 32-bit x86 code assumes ELF relocations that
        # mingw's assembler refuses. What libssh2 does not use is left out.
        CONFIGURE_COMMAND ${RTQ_PERL} <SOURCE_DIR>/Configure mingw
            --cross-compile-prefix=${RTQ_MINGW_TRIPLE}- --prefix=<INSTALL_DIR> --libdir=lib
            no-shared no-tests no-asm no-module no-engine no-dso no-ui-console
            no-cms no-ts no-ocsp no-srp no-ct no-cmp no-rfc3779 no-comp
            no-sm2 no-sm3 no-sm4 no-idea no-seed no-camellia no-aria no-whirlpool no-mdc2
            no-siphash
        BUILD_COMMAND ${MAKE_COMMAND} build_generated
            COMMAND ${MAKE_COMMAND} libcrypto.a
        # The generated headers (opensslv.h, configuration.h) are in the build folder.
        INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_directory <SOURCE_DIR>/include/openssl <INSTALL_DIR>/include/openssl
            COMMAND ${CMAKE_COMMAND} -E copy_directory <BINARY_DIR>/include/openssl <INSTALL_DIR>/include/openssl
            COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libcrypto.a <INSTALL_DIR>/lib/libcrypto.a
        BUILD_BYPRODUCTS ${PREFIX}/install/lib/libcrypto.a
        LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON
        EXCLUDE_FROM_ALL TRUE)
    set(RTQ_OPENSSL_ROOT ${PREFIX}/install PARENT_SCOPE)
endfunction()

# libssh2 from its Debian source package, for libcurl's SFTP: static, on the
# libcrypto above (Windows' CNG, its other choice, has neither elliptic-curve
# host keys nor key exchanges, and no Diffie-Hellman under Wine). Built by
# its own configure step into _libssh2/ before libcurl: curl's CMake finds it
# by LIBSSH2_LIBRARY and LIBSSH2_INCLUDE_DIR, and its examples, tests, CPack
# and package registry stay out of this tree.
set(RTQ_LIBSSH2_SOURCE_DIR "" CACHE PATH "Unpacked Debian source package of libssh2")
function(rtq_add_libssh2)
    rtq_check_source(RTQ_LIBSSH2_SOURCE_DIR include/libssh2.h libssh2)
    rtq_add_openssl()
    set(RTQ_LIBSSH2_PREFIX ${CMAKE_BINARY_DIR}/_libssh2)
    set(RTQ_LIBSSH2_ARCHIVE ${RTQ_LIBSSH2_PREFIX}/install/lib/libssh2.a)
    # What the static libcrypto needs of Windows: sockets, crypt32's
    # certificate store, advapi32's random numbers and event log, user32's
    # message box.
    set(RTQ_OPENSSL_SYSTEM_LIBRARIES ws2_32 crypt32 advapi32 user32)
    list(JOIN RTQ_OPENSSL_SYSTEM_LIBRARIES "|" RTQ_OPENSSL_SYSTEM_LIST)
    ExternalProject_Add(rtq_libssh2_build
        SOURCE_DIR ${RTQ_LIBSSH2_SOURCE_DIR}
        PREFIX ${RTQ_LIBSSH2_PREFIX}
        INSTALL_DIR ${RTQ_LIBSSH2_PREFIX}/install
        DEPENDS rtq_openssl_build
        LIST_SEPARATOR |
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
            -DCMAKE_INSTALL_LIBDIR=lib
            -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON
            -DBUILD_SHARED_LIBS=OFF
            -DBUILD_EXAMPLES=OFF
            -DBUILD_TESTING=OFF
            -DCRYPTO_BACKEND=OpenSSL
            -DOPENSSL_USE_STATIC_LIBS=TRUE
            -DOPENSSL_INCLUDE_DIR=${RTQ_OPENSSL_ROOT}/include
            # FindOpenSSL's names under MinGW: LIB_EAY is libcrypto, here with
            # the system libraries so that libssh2's link check (AES-CTR)
            # links; SSL_EAY, libssl, which libssh2 does not use and is not
            # built, but must name a library for the list to be whole.
            -DLIB_EAY:STRING=${RTQ_OPENSSL_ROOT}/lib/libcrypto.a|${RTQ_OPENSSL_SYSTEM_LIST}
            -DSSL_EAY:STRING=${RTQ_OPENSSL_ROOT}/lib/libcrypto.a
            -DENABLE_ZLIB_COMPRESSION=OFF
            # Not our code: its warnings are not ours to fix.
            -DCMAKE_C_FLAGS=-w
        BUILD_BYPRODUCTS ${RTQ_LIBSSH2_ARCHIVE}
        LOG_CONFIGURE ON LOG_OUTPUT_ON_FAILURE ON
        EXCLUDE_FROM_ALL TRUE)
    add_library(rtq_libssh2 STATIC IMPORTED GLOBAL)
    set_target_properties(rtq_libssh2 PROPERTIES
        IMPORTED_LOCATION ${RTQ_LIBSSH2_ARCHIVE}
        INTERFACE_LINK_LIBRARIES "${RTQ_OPENSSL_ROOT}/lib/libcrypto.a;${RTQ_OPENSSL_SYSTEM_LIBRARIES}")
    add_dependencies(rtq_libssh2 rtq_libssh2_build)
endfunction()

# libcurl from its Debian source package, for the Windows ftpdeploy.exe:
# static, TLS through Windows' own Schannel, SFTP through the libssh2 above,
# only what FTP and SFTP need.
# FindCURL.cmake beside this file makes find_package(CURL) take CURL::libcurl.
set(RTQ_CURL_SOURCE_DIR "" CACHE PATH "Unpacked Debian source package of curl")
function(rtq_add_curl)
    rtq_check_source(RTQ_CURL_SOURCE_DIR include/curl/curl.h curl)
    rtq_add_libssh2()
    # Normal variables in this function's scope reach only curl's options.
    set(BUILD_SHARED_LIBS OFF)
    set(BUILD_CURL_EXE OFF)
    set(BUILD_TESTING OFF)
    set(ENABLE_MANUAL OFF)
    set(CURL_ENABLE_EXPORT_TARGET OFF)
    set(CURL_USE_SCHANNEL ON)
    set(CURL_USE_OPENSSL OFF)
    set(CURL_USE_LIBSSH2 ON)
    set(LIBSSH2_LIBRARY rtq_libssh2)
    set(LIBSSH2_INCLUDE_DIR ${RTQ_LIBSSH2_SOURCE_DIR}/include)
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
