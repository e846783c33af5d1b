# Links a resource script that lacks the semibold face, in place of the client's.
set(script ${CMAKE_CURRENT_SOURCE_DIR}/client/ui/fonts_no_semibold.rc)
set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/fonts/Inter-Regular.ttf;${CMAKE_SOURCE_DIR}/resources/fonts/Inter-Bold.ttf")
target_sources(${test} PRIVATE ${script})
target_include_directories(${test} PRIVATE ${CMAKE_SOURCE_DIR}/resources)
