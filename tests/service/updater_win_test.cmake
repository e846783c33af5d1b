# The updater tests on Windows fetch manifests and installers from the loopback HTTPS
# server of tests/support/https_server.py (started by a ctest fixture, like the fetch
# tests) and run the stand-in installer and client of tests/stand-ins.
set(updater_server_dir ${CMAKE_CURRENT_BINARY_DIR}/${test}_server)
set(updater_server_script ${CMAKE_SOURCE_DIR}/tests/support/https_server.py)
find_program(ORVANTA_PYTHON3 python3 REQUIRED)
add_test(NAME ${test}_server_start COMMAND ${ORVANTA_PYTHON3} ${updater_server_script} start ${updater_server_dir})
add_test(NAME ${test}_server_stop COMMAND ${ORVANTA_PYTHON3} ${updater_server_script} stop ${updater_server_dir})
set_tests_properties(${test}_server_start PROPERTIES FIXTURES_SETUP ${test}_server TIMEOUT 60)
set_tests_properties(${test}_server_stop PROPERTIES FIXTURES_CLEANUP ${test}_server TIMEOUT 60)
set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${test}_server)
add_dependencies(${test} stand_in_installer stand_in_client)
target_compile_definitions(${test} PRIVATE UPDATER_TEST_SERVER_DIR="${updater_server_dir}"
                           STAND_IN_INSTALLER="$<TARGET_FILE:stand_in_installer>"
                           STAND_IN_CLIENT="$<TARGET_FILE:stand_in_client>")
