# Fails when a translation unit of the windows (ui/, the program's main.cpp
# included) reaches an engine/session header or a media-library header,
# directly or through other headers. It reads the dependency files the
# compiler wrote while building them (-MD), so it sees every header the
# preprocessor opened.
# Usage: cmake -DDEPENDENCY_DIRS="dir|dir" -P CheckWindowIncludes.cmake
# Other sets of translation units give their own FORBIDDEN="pattern|pattern"
# and WHAT (how the messages name them).
string(REPLACE "|" ";" DEPENDENCY_DIRS "${DEPENDENCY_DIRS}")
if(DEFINED FORBIDDEN)
  string(REPLACE "|" ";" forbidden "${FORBIDDEN}")
else()
  set(forbidden "/engine/session/" "/libavcodec/" "/libavformat/" "/libavutil/" "/libswscale/"
                "/libswresample/" "/libavfilter/" "/engine/binding/FFmpegHeaders.h")
endif()
if(NOT DEFINED WHAT)
  set(WHAT "window sources")
endif()
set(checked 0)
set(failures "")
foreach(dir IN LISTS DEPENDENCY_DIRS)
  file(GLOB depfiles "${dir}/*.cpp.o.d" "${dir}/*.cpp.d")
  foreach(depfile IN LISTS depfiles)
    file(READ "${depfile}" dependencies)
    math(EXPR checked "${checked} + 1")
    foreach(pattern IN LISTS forbidden)
      string(FIND "${dependencies}" "${pattern}" at)
      if(NOT at EQUAL -1)
        get_filename_component(name "${depfile}" NAME)
        string(APPEND failures "  ${name} reaches a header matching ${pattern}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "No dependency files found in ${DEPENDENCY_DIRS}: build the ${WHAT} first")
endif()
if(failures)
  message(FATAL_ERROR "The ${WHAT} reach forbidden headers:\n${failures}")
endif()
message(STATUS "${checked} translation units of the ${WHAT} reach no forbidden header")
