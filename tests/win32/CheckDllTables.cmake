# Reads a DLL's export and import tables with the target's objdump and checks
# what a host relies on: the only export is the undecorated entry, no MinGW or
# GCC runtime DLL is needed, and advapi32 is not imported (the library binds
# its registry functions at run time).
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> -DEXPORT=<name> [-DEXPECT_PROBLEM=<regex>] -P CheckDllTables.cmake
# With EXPECT_PROBLEM it checks the checker: it passes only if one of the
# problems found matches the regex.
cmake_minimum_required(VERSION 3.25)

foreach(RTQ_ARG OBJDUMP DLL EXPORT)
    if(NOT DEFINED ${RTQ_ARG} OR "${${RTQ_ARG}}" STREQUAL "")
        message(FATAL_ERROR "CheckDllTables: -D${RTQ_ARG}= is required")
    endif()
endforeach()
if(NOT EXISTS "${DLL}")
    message(FATAL_ERROR "CheckDllTables: no file ${DLL}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE RTQ_DUMP RESULT_VARIABLE RTQ_RESULT)
if(NOT RTQ_RESULT EQUAL 0)
    message(FATAL_ERROR "CheckDllTables: ${OBJDUMP} -p ${DLL} failed (${RTQ_RESULT})")
endif()

# Imports: "\tDLL Name: KERNEL32.dll" (delay-loaded ones are listed the same way).
string(REGEX MATCHALL "DLL Name: [^\r\n]+" RTQ_IMPORT_LINES "${RTQ_DUMP}")
set(RTQ_IMPORTS "")
foreach(RTQ_LINE IN LISTS RTQ_IMPORT_LINES)
    string(REGEX REPLACE "^DLL Name: *" "" RTQ_NAME "${RTQ_LINE}")
    string(STRIP "${RTQ_NAME}" RTQ_NAME)
    list(APPEND RTQ_IMPORTS "${RTQ_NAME}")
endforeach()

# Exports: the lines "\t[   0] NAME" right after "[Ordinal/Name Pointer] Table".
set(RTQ_EXPORTS "")
string(REPLACE "\r" "" RTQ_DUMP_LF "${RTQ_DUMP}")
if(RTQ_DUMP_LF MATCHES "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[ *[0-9]+\\] [^\n]*\n)*)")
    # Drop the "[n]" columns first: brackets in CMake list items upset list splitting.
    string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] +" "" RTQ_NAMES "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "[^\n]+" RTQ_NAMES "${RTQ_NAMES}")
    foreach(RTQ_NAME IN LISTS RTQ_NAMES)
        string(STRIP "${RTQ_NAME}" RTQ_NAME)
        list(APPEND RTQ_EXPORTS "${RTQ_NAME}")
    endforeach()
endif()

message(STATUS "${DLL}")
message(STATUS "  exports: ${RTQ_EXPORTS}")
message(STATUS "  imports: ${RTQ_IMPORTS}")

set(RTQ_PROBLEMS "")
if(RTQ_IMPORTS STREQUAL "")
    # Every Windows DLL imports from KERNEL32; none listed means the dump was not understood.
    list(APPEND RTQ_PROBLEMS "no import table read")
endif()
if(NOT "${EXPORT}" IN_LIST RTQ_EXPORTS)
    list(APPEND RTQ_PROBLEMS "missing export ${EXPORT}")
endif()
foreach(RTQ_NAME IN LISTS RTQ_EXPORTS)
    if(NOT RTQ_NAME STREQUAL "${EXPORT}")
        list(APPEND RTQ_PROBLEMS "unexpected export ${RTQ_NAME}")
    endif()
endforeach()
foreach(RTQ_NAME IN LISTS RTQ_IMPORTS)
    string(TOLOWER "${RTQ_NAME}" RTQ_LOWER)
    if(RTQ_LOWER MATCHES "^lib(gcc_s|stdc\\+\\+|winpthread|ssp|atomic|quadmath|gomp)[-_.]")
        list(APPEND RTQ_PROBLEMS "runtime DLL import ${RTQ_NAME}")
    elseif(RTQ_LOWER MATCHES "^advapi32\\.dll$")
        list(APPEND RTQ_PROBLEMS "advapi32 import ${RTQ_NAME}")
    endif()
endforeach()

foreach(RTQ_PROBLEM IN LISTS RTQ_PROBLEMS)
    message(STATUS "  problem: ${RTQ_PROBLEM}")
endforeach()
if(DEFINED EXPECT_PROBLEM AND NOT EXPECT_PROBLEM STREQUAL "")
    foreach(RTQ_PROBLEM IN LISTS RTQ_PROBLEMS)
        if(RTQ_PROBLEM MATCHES "${EXPECT_PROBLEM}")
            message(STATUS "found the expected problem: ${RTQ_PROBLEM}")
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "CheckDllTables: expected a problem matching '${EXPECT_PROBLEM}', found: ${RTQ_PROBLEMS}")
elseif(NOT RTQ_PROBLEMS STREQUAL "")
    list(JOIN RTQ_PROBLEMS "; " RTQ_TEXT)
    message(FATAL_ERROR "CheckDllTables: ${DLL}: ${RTQ_TEXT}")
endif()
