# Run by ctest (see install.cmake): installs the build into a scratch prefix and checks that
# every program, stripped, and every manual page landed where the shell and man look, and
# that man formats each installed page without a warning.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPROGRAMS=a,b,c -DREADELF=... -P check_install.cmake

string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

find_program(MAN man REQUIRED)
set(failures "")
foreach(program IN LISTS PROGRAMS)
  set(binary ${PREFIX}/bin/${program})
  execute_process(COMMAND test -x ${binary} RESULT_VARIABLE not_executable)
  if(NOT not_executable EQUAL 0)
    string(APPEND failures "\n  ${binary} is missing or not executable")
  else()
    execute_process(COMMAND ${READELF} --section-headers ${binary}
                    RESULT_VARIABLE result OUTPUT_VARIABLE sections)
    if(NOT result EQUAL 0 OR sections MATCHES "\\.(symtab|debug_[a-z]+|comment) ")
      string(APPEND failures "\n  ${binary} is not stripped")
    endif()
  endif()

  file(GLOB page ${PREFIX}/share/man/man1/${program}.1 ${PREFIX}/share/man/man1/${program}.1.gz)
  if(NOT page)
    string(APPEND failures "\n  no manual page for ${program} in ${PREFIX}/share/man/man1")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
                          ${MAN} --warnings -l ${page}
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    string(APPEND failures "\n  man ${page}: status ${result}\n${warnings}")
  endif()
  # The page is the one for this program, in Spanish, and says how the program ends.
  string(TOUPPER ${program} upper)
  if(NOT text MATCHES "^${upper}\\(1\\)" OR NOT text MATCHES "ESTADO DE SALIDA")
    string(APPEND failures "\n  ${page} is not the page of ${program} or lacks ESTADO DE SALIDA")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "install check failed:${failures}")
endif()
