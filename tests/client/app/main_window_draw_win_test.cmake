orvanta_link_resources(${test})
# The placement value of the prefix's registry is shared with the program's own test.
set_tests_properties(${test} PROPERTIES RESOURCE_LOCK orvanta_client_registry)

# A person's input on the same window: window_input.sh drives the harness with xdotool on
# a private screen and keeps a screenshot of every step in window_input/.
add_executable(client_app_window_input ${CMAKE_CURRENT_SOURCE_DIR}/client/app/window_input_win.cpp)
target_compile_options(client_app_window_input PRIVATE ${ORVANTA_WARNINGS})
target_link_libraries(client_app_window_input PRIVATE orvanta_test_support)
target_link_options(client_app_window_input PRIVATE -municode)
orvanta_link_resources(client_app_window_input)
add_test(NAME client_app_window_input_draw
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/client/app/window_input.sh
                 $<TARGET_FILE:client_app_window_input> ${CMAKE_BINARY_DIR}/input-prefix
                 ${CMAKE_CURRENT_BINARY_DIR}/window_input)
set_tests_properties(client_app_window_input_draw PROPERTIES TIMEOUT 300)
