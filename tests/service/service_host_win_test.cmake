# The test installs a copy of the service program with the stand-ins in its "core"
# folder. The pipe client tool (also used by scripts/run) speaks to the real pipe.
add_dependencies(${test} orvanta-service stand_in_xray stand_in_wintun_full)
target_compile_definitions(${test} PRIVATE SERVICE_PROGRAM="Z:$<TARGET_FILE:orvanta-service>")

add_executable(orvanta_pipe_client ${CMAKE_CURRENT_SOURCE_DIR}/service/pipe_client_tool_win.cpp)
set_target_properties(orvanta_pipe_client PROPERTIES OUTPUT_NAME orvanta-pipe-client)
target_compile_options(orvanta_pipe_client PRIVATE ${ORVANTA_WARNINGS})
target_link_libraries(orvanta_pipe_client PRIVATE orvanta_test_support)
target_link_options(orvanta_pipe_client PRIVATE -municode)

# The test removes the service it installed; should the test itself die or time out,
# this removes it all the same, so that no service is left running in the prefix.
add_test(NAME ${test}_uninstall
         COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:orvanta-service> uninstall)
# The cleanup takes the lock too: run beside another test it would remove that test's
# service from the prefix's one service manager.
set_tests_properties(${test}_uninstall PROPERTIES FIXTURES_CLEANUP ${test}_service TIMEOUT 60
                     RESOURCE_LOCK orvanta_installed_service)
set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${test}_service)

# The service program with a folder check that throws (service/throwing_folder_check_win.cpp),
# for what an exception in a verb does.
add_executable(service_throwing_folder_check ${CMAKE_SOURCE_DIR}/service/main_win.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/service/throwing_folder_check_win.cpp)
target_compile_options(service_throwing_folder_check PRIVATE ${ORVANTA_WARNINGS})
target_include_directories(service_throwing_folder_check PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(service_throwing_folder_check PRIVATE service)
target_link_options(service_throwing_folder_check PRIVATE -municode)
add_dependencies(${test} service_throwing_folder_check)
target_compile_definitions(${test} PRIVATE
  THROWING_SERVICE_PROGRAM="Z:$<TARGET_FILE:service_throwing_folder_check>")
