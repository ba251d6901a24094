# Run by ctest (see install.cmake): builds the Debian package of the build tree into a
# scratch folder, checks that it holds every program and page under /usr, and that lintian
# finds no error and no warning in it (its informational notes are shown, not failed on).
#   cmake -DBUILD_DIR=... -DOUTPUT_DIR=... -DPROGRAMS=a,b,c -DLINTIAN=... -P check_package.cmake

string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")

include(${CMAKE_CURRENT_LIST_DIR}/cpack_into.cmake)
pantalla_cpack_into(${BUILD_DIR} ${OUTPUT_DIR} deb package)

execute_process(COMMAND dpkg-deb --contents ${package} OUTPUT_VARIABLE contents
                COMMAND_ERROR_IS_FATAL ANY)
set(failures "")
foreach(program IN LISTS PROGRAMS)
  foreach(path IN ITEMS usr/bin/${program} usr/share/man/man1/${program}.1.gz)
    string(FIND "${contents}" " ./${path}\n" at)
    if(at EQUAL -1)
      string(APPEND failures "\n  the package lacks /${path}")
    endif()
  endforeach()
endforeach()

# lintian's findings are on standard output, one a line, "E:", "W:" or "I:" first; as root
# it also warns on standard error that it would rather not run as root.
execute_process(COMMAND ${LINTIAN} --display-info --fail-on error,warning ${package}
                RESULT_VARIABLE result OUTPUT_VARIABLE findings ERROR_VARIABLE errors)
message(STATUS "lintian ${package}:\n${findings}")
if(NOT result EQUAL 0)
  string(APPEND failures "\n  lintian, status ${result}:\n${findings}${errors}")
endif()

if(failures)
  message(FATAL_ERROR "package check failed:${failures}")
endif()
