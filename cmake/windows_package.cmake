# The Windows programs as one zip (CPack): the nine .exe files and each manual page as
# plain text, which a Windows machine can read without man.
#
#   cmake --build build/windows --target package      (pantalla-pc-VERSION-win64.zip)
find_program(PANTALLA_GROFF groff REQUIRED)

install(TARGETS ${PANTALLA_PROGRAMS} RUNTIME DESTINATION .)
foreach(program IN LISTS PANTALLA_PROGRAMS)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.txt)
  # The page as a terminal shows it, without its bold and underline (col -b), with
  # Windows' line ends, in UTF-8 like the programs' texts: col reads characters in the
  # locale's set, so it is given a UTF-8 one whatever the build's (none, on a fresh machine).
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
            sh -c "${PANTALLA_GROFF} -K utf-8 -man -Tutf8 -P-c \"$0\" | col -bx | sed 's/$/\\r/' > \"$1\""
            ${PROJECT_SOURCE_DIR}/man/${program}.1 ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1
    COMMENT "Writing the manual page of ${program} as text"
    VERBATIM)
  list(APPEND pantalla_page_texts ${page})
endforeach()
add_custom_target(page_texts ALL DEPENDS ${pantalla_page_texts})
install(FILES ${pantalla_page_texts} DESTINATION manual)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pantalla-pc)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)  # the .exe files in the build keep their symbols for debugging
include(CPack)
