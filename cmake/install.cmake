# Installing the nine programs with their manual pages, and a Debian package of the same.
#
#   cmake --install build/release --prefix /usr/local
#   cmake --build build/release --target package      (pantalla-pc_VERSION_ARCH.deb)

include(GNUInstallDirs)

install(TARGETS ${PANTALLA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Pages are compressed the way Debian ships them: gzip -9n leaves out the name and the time
# stamp, so the same page always gives the same bytes and the package builds the same twice.
find_program(PANTALLA_GZIP gzip)
set(pantalla_man_pages)
foreach(program IN LISTS PANTALLA_PROGRAMS)
  set(source ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(PANTALLA_GZIP)
    set(copy ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${PANTALLA_GZIP} -9nf ${copy}
      DEPENDS ${source}
      COMMENT "Compressing the manual page of ${program}"
      VERBATIM)
    list(APPEND pantalla_man_pages ${copy}.gz)
  else()
    list(APPEND pantalla_man_pages ${source})
  endif()
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${pantalla_man_pages})
install(FILES ${pantalla_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(PANTALLA_TESTS)
  string(REPLACE ";" "," pantalla_program_names "${PANTALLA_PROGRAMS}")
  # An install puts every program and page where the shell and man look for them, and man
  # reads every page without a warning.
  add_test(NAME install_tree
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DPREFIX=${PROJECT_BINARY_DIR}/install_check
                   -DPROGRAMS=${pantalla_program_names}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
endif()

# ---- Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pantalla-pc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Equipo de Pantalla PC")
set(CPACK_PACKAGE_CONTACT "Equipo de Pantalla PC <pantalla-pc@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "nueve programas en castellano para una pantalla de texto en color de 80 x 25")
# CPack puts the summary above this text and indents each of its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Una calculadora de menú (calculadora), otra de suma y resta (sumaresta), un menú
de series de números (listanum), cuatro programas de áreas (circulo, cuadrado,
triangulo, rectangulo), un muestrario de colores (muestrario) y una pantalla que
destella en todos los colores de fondo (destellos). Se usan en un terminal UTF-8
de al menos 80 x 25, que muestra la pantalla de texto de un PC con sus colores.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs link only the C and C++ runtimes; dpkg-shlibdeps names their packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
