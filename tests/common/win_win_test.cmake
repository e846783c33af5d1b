# A small program that reports its own moduleDirectory(): the test copies it into a
# drive root, and module_directory_long_path.cmake runs it from a folder whose path is
# longer than MAX_PATH (Wine starts such a program only from its own command line).
add_executable(module_directory_probe ${CMAKE_CURRENT_SOURCE_DIR}/common/module_directory_probe_win.cpp)
target_compile_options(module_directory_probe PRIVATE ${ORVANTA_WARNINGS})
target_link_libraries(module_directory_probe PRIVATE common)
target_link_options(module_directory_probe PRIVATE -municode)
add_dependencies(${test} module_directory_probe)
target_compile_definitions(${test} PRIVATE
  MODULE_DIRECTORY_PROBE="$<TARGET_FILE_NAME:module_directory_probe>")

string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
add_test(NAME common_module_directory_long_path
  COMMAND ${CMAKE_COMMAND} -DPROBE=$<TARGET_FILE:module_directory_probe>
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/module-directory-long-path
          "-DEMULATOR=${emulator}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/common/module_directory_long_path.cmake)
set_tests_properties(common_module_directory_long_path PROPERTIES TIMEOUT 120)
