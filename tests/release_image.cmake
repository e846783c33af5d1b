# A released program's image loads under Wine without its debug sections: none in the
# image, its sections page-aligned in the file (so that they are mapped, not read in),
# and the debug sections kept beside it in PROGRAM.debug, named by .gnu_debuglink.
#   cmake -DPROGRAM=... -DOBJDUMP=... -P release_image.cmake
execute_process(COMMAND ${OBJDUMP} -h -p ${PROGRAM} OUTPUT_VARIABLE layout RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump cannot read ${PROGRAM}")
endif()
if(NOT layout MATCHES "FileAlignment[ \t]+00001000")
  string(REGEX MATCH "FileAlignment[ \t]+[0-9a-fA-F]+" found "${layout}")
  message(FATAL_ERROR "${PROGRAM}: sections not page-aligned in the file (${found})")
endif()
string(REGEX MATCHALL "\\.debug_[a-z_]+" debugSections "${layout}")
if(debugSections)
  list(REMOVE_DUPLICATES debugSections)
  message(FATAL_ERROR "${PROGRAM} carries debug sections in its image: ${debugSections}")
endif()
if(NOT layout MATCHES "\\.gnu_debuglink" OR NOT EXISTS ${PROGRAM}.debug)
  message(FATAL_ERROR "${PROGRAM}: no debug file beside it named by .gnu_debuglink")
endif()
execute_process(COMMAND ${OBJDUMP} -h ${PROGRAM}.debug OUTPUT_VARIABLE kept)
if(NOT kept MATCHES "\\.debug_line")
  message(FATAL_ERROR "${PROGRAM}.debug holds no line tables")
endif()
