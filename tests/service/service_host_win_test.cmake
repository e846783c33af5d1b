# The test installs a copy of the service program with the stand-ins in its "core"
# folder. The pipe client tool (also used by scripts/run) speaks to the real pipe.
add_dependencies(${test} orvanta-service stand_in_xray stand_in_wintun_full)
target_compile_definitions(${test} PRIVATE SERVICE_PROGRAM="Z:$<TARGET_FILE:orvanta-service>")

add_executable(orvanta_pipe_client ${CMAKE_CURRENT_SOURCE_DIR}/service/pipe_client_tool_win.cpp)
set_target_properties(orvanta_pipe_client PROPERTIES OUTPUT_NAME orvanta-pipe-client)
target_compile_options(orvanta_pipe_client PRIVATE ${ORVANTA_WARNINGS})
target_link_libraries(orvanta_pipe_client PRIVATE orvanta_test_support)
target_link_options(orvanta_pipe_client PRIVATE -municode)
