# The fetch tests talk to a loopback HTTPS server of ours (tests/support/https_server.py)
# that a ctest fixture starts before them and stops after them; it runs natively in both
# builds, and the Windows test reaches it through Wine's sockets. Its ports and its
# throwaway CA are handed over in a folder of the build tree.
set(net_server_dir ${CMAKE_CURRENT_BINARY_DIR}/${test}_server)
set(net_server_script ${CMAKE_SOURCE_DIR}/tests/support/https_server.py)
find_program(ORVANTA_PYTHON3 python3 REQUIRED)
add_test(NAME ${test}_server_start COMMAND ${ORVANTA_PYTHON3} ${net_server_script} start ${net_server_dir})
add_test(NAME ${test}_server_stop COMMAND ${ORVANTA_PYTHON3} ${net_server_script} stop ${net_server_dir})
set_tests_properties(${test}_server_start PROPERTIES FIXTURES_SETUP ${test}_server TIMEOUT 60)
set_tests_properties(${test}_server_stop PROPERTIES FIXTURES_CLEANUP ${test}_server TIMEOUT 60)
set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${test}_server)
target_compile_definitions(${test} PRIVATE NET_TEST_SERVER_DIR="${net_server_dir}")
