# The cross build compiles libcurl itself (Dependencies-win32.cmake), and the
# system's FindCURL would look for host libraries; report that target.
include(FindPackageHandleStandardArgs)
set(CURL_TARGET_BUILT "")
if(TARGET CURL::libcurl)
    set(CURL_TARGET_BUILT CURL::libcurl)
endif()
find_package_handle_standard_args(CURL REQUIRED_VARS CURL_TARGET_BUILT
    REASON_FAILURE_MESSAGE "configure with -DRTQ_CURL_SOURCE_DIR=<curl source> (scripts/build-win32.sh does)")
