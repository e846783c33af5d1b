# The layout is the build description: a library is every .cpp file of its folder,
# files named *_win.cpp hold Windows calls and only the Windows target compiles them,
# and main_win.cpp is a program's entry, left out of the library.

set(ORVANTA_WARNINGS -Wall -Wextra -Wpedantic -Werror)

# Collects the sources of a folder (not its subfolders) for the current target.
function(orvanta_sources out dir pattern)
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${pattern})
  list(FILTER found EXCLUDE REGEX "/main_win\\.cpp$")
  if(NOT WIN32)
    list(FILTER found EXCLUDE REGEX "_win(_test)?\\.cpp$")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(orvanta_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  orvanta_sources(sources ${dir} "*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_compile_options(${name} PRIVATE ${ORVANTA_WARNINGS})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_DEPENDS})
  if(WIN32)
    # Windows headers without min/max macros, with the UTF-16 API, for Windows 7 and later.
    target_compile_definitions(${name} ${scope} NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE
                               _WIN32_WINNT=0x0601)
  endif()
endfunction()

# A program as released keeps its debug sections in PROGRAM.debug beside it (found
# through .gnu_debuglink) and its sections page-aligned in the file. Wine reads an image
# whose sections are not page-aligned into private memory whole, debug sections included:
# the client's 13 MiB of line tables were resident for as long as it ran. Aligned, the
# sections are mapped from the file and only the pages used are resident.
function(orvanta_release_image target)
  target_link_options(${target} PRIVATE -Wl,--file-alignment,4096)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
            $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --file-alignment 4096
            --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

function(orvanta_program name entry)
  cmake_parse_arguments(ARG "GUI" "" "DEPENDS" ${ARGN})
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${entry})
    return()
  endif()
  add_executable(${name} ${entry})
  target_compile_options(${name} PRIVATE ${ORVANTA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  target_link_options(${name} PRIVATE -municode $<$<BOOL:${ARG_GUI}>:-mwindows>)
  orvanta_release_image(${name})
endfunction()
