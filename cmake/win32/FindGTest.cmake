# The cross build compiles GoogleTest itself (Dependencies-win32.cmake), and
# the system's FindGTest would look for host libraries; report those targets.
include(FindPackageHandleStandardArgs)
set(GTest_TARGETS_BUILT "")
if(TARGET GTest::gtest AND TARGET GTest::gtest_main AND TARGET GTest::gmock)
    set(GTest_TARGETS_BUILT "GTest::gtest;GTest::gtest_main;GTest::gmock")
endif()
find_package_handle_standard_args(GTest REQUIRED_VARS GTest_TARGETS_BUILT)
