# The updater tests on Windows fetch manifests and installers from a loopback HTTPS server
# of ours and run the stand-in installer and client of tests/stand-ins.
orvanta_test_https_server(${test} UPDATER_TEST_SERVER_DIR)
add_dependencies(${test} stand_in_installer stand_in_client)
target_compile_definitions(${test} PRIVATE STAND_IN_INSTALLER="$<TARGET_FILE:stand_in_installer>"
                           STAND_IN_CLIENT="$<TARGET_FILE:stand_in_client>")
