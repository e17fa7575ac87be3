# Writes the program's version and build number (the commit it is built from, empty
# outside a git checkout) into a header, touching it only when they changed.
# Called at every build with SOURCE_DIR, OUTPUT and VERSION set.
set(build_number "")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short HEAD
                  OUTPUT_VARIABLE build_number OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(build_number "")
  endif()
endif()
set(text "#pragma once\n#define HALVERA_VERSION \"${VERSION}\"\n#define HALVERA_BUILD_NUMBER \"${build_number}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
