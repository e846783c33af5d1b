# The updater tests on Windows fetch manifests and installers from a loopback HTTPS server
# of ours and run the stand-in installer and client of tests/stand-ins.
orvanta_test_https_server(${test} UPDATER_TEST_SERVER_DIR)
add_dependencies(${test} stand_in_installer stand_in_client)
target_compile_definitions(${test} PRIVATE STAND_IN_INSTALLER="$<TARGET_FILE:stand_in_installer>"
                           STAND_IN_CLIENT="$<TARGET_FILE:stand_in_client>")

# Wine cannot make a junction (setting a reparse point is not supported), but shows a
# Unix symbolic link to a folder as one: the link planted in place of a download folder
# is made from outside, in a folder of the test's prefix named by the macro.
set(planted_root ${CMAKE_BINARY_DIR}/wineprefix/drive_c/orvanta-planted)
add_test(NAME ${test}_plant
         COMMAND sh -c "rm -rf '${planted_root}' && mkdir -p '${planted_root}/elsewhere' && printf x > '${planted_root}/elsewhere/kept.txt' && ln -s '${planted_root}/elsewhere' '${planted_root}/updates'")
set_tests_properties(${test}_plant PROPERTIES FIXTURES_SETUP ${test}_planted TIMEOUT 60)
set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED "${test}_server;${test}_planted")
target_compile_definitions(${test} PRIVATE PLANTED_FOLDER="C:\\\\orvanta-planted")
