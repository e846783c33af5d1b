# Runs the moduleDirectory() probe from a folder whose path is longer than MAX_PATH and
# checks that the folder comes back whole (the path buffer has to grow).
#   cmake -DPROBE=... -DWORK_DIR=... -DEMULATOR=wine-run|prefix -P module_directory_long_path.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
set(folder ${WORK_DIR})
foreach(letter a b c d e)
  string(REPEAT ${letter} 50 part)
  set(folder ${folder}/${part})
endforeach()
file(MAKE_DIRECTORY ${folder})
file(COPY_FILE ${PROBE} ${folder}/probe.exe)

# Wine shows the Unix root as drive Z:.
string(REPLACE "/" "\\" expected "Z:${folder}")
string(LENGTH "${expected}\\probe.exe" pathLength)
if(pathLength LESS_EQUAL 260)
  message(FATAL_ERROR "the probe's path is only ${pathLength} characters long")
endif()

execute_process(COMMAND ${emulator} ${folder}/probe.exe probe-output.txt
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result TIMEOUT 90)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the probe failed: ${result}")
endif()
file(READ ${WORK_DIR}/probe-output.txt reported)
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT reported STREQUAL expected)
  message(FATAL_ERROR "moduleDirectory() gave\n  ${reported}\ninstead of\n  ${expected}")
endif()
message(STATUS "moduleDirectory() gave the whole ${pathLength}-character folder")
