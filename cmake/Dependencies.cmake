# Third-party libraries come from the system, never from this tree.
add_library(rtq_pugixml INTERFACE)
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/win32/Dependencies-win32.cmake)
else()
    find_package(pugixml REQUIRED CONFIG)
    target_link_libraries(rtq_pugixml INTERFACE pugixml::pugixml)
endif()
