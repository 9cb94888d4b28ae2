# Third-party libraries come from the system, never from this tree.
add_library(rtq_pugixml INTERFACE)
find_package(pugixml REQUIRED CONFIG)
target_link_libraries(rtq_pugixml INTERFACE pugixml::pugixml)
