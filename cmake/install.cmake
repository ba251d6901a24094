# Installing the nine programs with their manual pages, and a Debian package of the same.
#
#   cmake --install build/release --prefix /usr/local
#   cmake --build build/release --target package      (pantalla-pc_VERSION_ARCH.deb)

include(GNUInstallDirs)

install(TARGETS ${PANTALLA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installed programs are stripped the way Debian strips them (dh_strip): no symbols, no
# debug information, no compiler notes. The build tree keeps them whole for debugging.
# cmake --install and the package both run this.
foreach(program IN LISTS PANTALLA_PROGRAMS)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                  --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

# Pages and the changelog are compressed the way Debian ships them: gzip -9n leaves out the
# name and the time stamp, so the same text always gives the same bytes and the package
# builds the same twice. gzip is one of Debian's essential packages.
find_program(PANTALLA_GZIP gzip REQUIRED)
function(pantalla_gzip source output)
  get_filename_component(name ${source} NAME)
  set(copy ${PROJECT_BINARY_DIR}/${output})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${PANTALLA_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY pantalla_compressed ${copy}.gz)
endfunction()

set(pantalla_man_pages)
foreach(program IN LISTS PANTALLA_PROGRAMS)
  pantalla_gzip(${PROJECT_SOURCE_DIR}/man/${program}.1 man/${program}.1)
  list(APPEND pantalla_man_pages ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
endforeach()
install(FILES ${pantalla_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright and the changelog, where Debian keeps them: share/doc/<package name>.
pantalla_gzip(${PROJECT_SOURCE_DIR}/cmake/package/changelog package/changelog)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/copyright
              ${PROJECT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pantalla-pc)

get_property(pantalla_compressed GLOBAL PROPERTY pantalla_compressed)
add_custom_target(compressed_pages ALL DEPENDS ${pantalla_compressed})

if(PANTALLA_TESTS)
  string(REPLACE ";" "," pantalla_program_names "${PANTALLA_PROGRAMS}")
  # An install puts every program, stripped, and every page where the shell and man look
  # for them, and man reads every page without a warning.
  add_test(NAME install_tree
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DPREFIX=${PROJECT_BINARY_DIR}/install_check
                   -DPROGRAMS=${pantalla_program_names} -DREADELF=${CMAKE_READELF}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
  # The Debian package, built from the same tree, passes lintian without an error or a
  # warning. Nobody ships a sanitized build, so only the others are packaged.
  if(NOT PANTALLA_SANITIZE)
    add_test(NAME debian_package
             COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                     -DOUTPUT_DIR=${PROJECT_BINARY_DIR}/package_check
                     -DPROGRAMS=${pantalla_program_names} -DLINTIAN=${PANTALLA_LINTIAN}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_package.cmake)
  endif()
endif()

# ---- Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pantalla-pc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Seed 63243217 maintainers")
# Debian's format requires a Maintainer field, and this is all it holds: the address
# reaches nobody, so the README and the manual pages never send reports to it.
set(CPACK_PACKAGE_CONTACT
    "Seed 63243217 maintainers <maintainers@users.noreply.c-seed-63243217.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "nueve programas en castellano para una pantalla de texto en color de 80 x 25")
# CPack puts the summary above this text and indents each of its lines by one blank: lines
# of at most 79 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Una calculadora de menú (calculadora), otra de suma y resta (sumaresta), un
menú de series de números (listanum), cuatro programas de áreas (circulo,
cuadrado, triangulo, rectangulo), un muestrario de colores (muestrario) y una
pantalla que destella en todos los colores de fondo (destellos). Se usan en un
terminal UTF-8 de al menos 80 x 25, que muestra la pantalla de texto de un PC
con sus colores.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs link only the C library dynamically (they read the terminal database's files
# themselves); dpkg-shlibdeps names its package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
