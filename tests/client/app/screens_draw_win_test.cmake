orvanta_link_resources(${test})

# The main road with a person's input on the real program beside the installed service
# (scripts/road): its own prefix and screen, a screenshot of every step in road/.
add_test(NAME client_app_road_draw COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/road --built
                                           ${CMAKE_BINARY_DIR})
set_tests_properties(client_app_road_draw PROPERTIES TIMEOUT 300)
