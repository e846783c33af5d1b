# The client's resources (application and tray icons, the embedded fonts, the flag
# images), compiled from resources/orvanta.rc. The objects of a library with no code are
# never pulled from a static archive, so they form an object library that a program or
# a test links directly: orvanta_link_resources(target).
if(WIN32)
  enable_language(RC)
  set(ORVANTA_RESOURCE_SCRIPT ${CMAKE_SOURCE_DIR}/resources/orvanta.rc)
  file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/resources/icons/* ${CMAKE_SOURCE_DIR}/resources/fonts/*
       ${CMAKE_SOURCE_DIR}/resources/flags/*)
  # windres does not report the files a script names: rebuild when any of them changes.
  set_source_files_properties(${ORVANTA_RESOURCE_SCRIPT} PROPERTIES OBJECT_DEPENDS "${resource_files}")
  add_library(orvanta_resources OBJECT ${ORVANTA_RESOURCE_SCRIPT})
  # The script names its files relative to its own folder.
  target_include_directories(orvanta_resources PRIVATE ${CMAKE_SOURCE_DIR}/resources)
endif()

function(orvanta_link_resources target)
  target_link_libraries(${target} PRIVATE orvanta_resources)
endfunction()
