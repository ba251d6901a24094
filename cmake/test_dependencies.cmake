# Whether the tests are built. The programs need only a C++ compiler, CMake and Ninja; the
# tests add GoogleTest, libvterm (found through pkg-config), libtinfo and the entries of
# ncurses-term (the console's reading of the terminal database is held against them), man,
# lintian, and mingw-w64 with wine64 for the Windows programs. A user who only wants the
# programs should not have to know about the tests, so by default (AUTO) the tests are
# built when all of these are installed, and otherwise configure says what is missing and
# how to get it, and builds the programs alone. ON insists on the tests (tools/test-all and
# CI use it, so that a missing package fails instead of leaving no tests to run); OFF never
# builds them.
#
# Sets PANTALLA_TESTS to ON or OFF for the rest of the configure: after AUTO, the normal
# variable hides the cache entry, which stays AUTO so that the next configure looks again.

set(PANTALLA_TESTS AUTO CACHE STRING
    "Build the tests: ON, OFF, or AUTO (when GoogleTest, libvterm, libtinfo, ncurses-term, man, lintian, screen, tmux, locales, mingw-w64 and wine64 are installed)")
set_property(CACHE PANTALLA_TESTS PROPERTY STRINGS AUTO ON OFF)

if(PANTALLA_TESTS)  # AUTO or ON
  set(pantalla_missing_packages)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND pantalla_missing_packages libgtest-dev)
  endif()
  find_package(PkgConfig QUIET)
  if(NOT PkgConfig_FOUND)
    list(APPEND pantalla_missing_packages pkg-config libvterm-dev)
  else()
    pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
    if(NOT VTERM_FOUND)
      list(APPEND pantalla_missing_packages libvterm-dev)
    endif()
  endif()
  # libtinfo's answers for every entry of the terminal database, the many of ncurses-term
  # among them, are what the console's own reading is held against.
  find_library(PANTALLA_TINFO tinfo)
  find_path(PANTALLA_TERM_H term.h)
  if(NOT PANTALLA_TINFO OR NOT PANTALLA_TERM_H)
    list(APPEND pantalla_missing_packages libncurses-dev)
  endif()
  if(NOT EXISTS /usr/share/terminfo/x/xterm-direct)
    list(APPEND pantalla_missing_packages ncurses-term)
  endif()
  find_program(PANTALLA_MAN man)
  if(NOT PANTALLA_MAN)
    list(APPEND pantalla_missing_packages man-db)
  endif()
  # lintian checks the Debian package; dpkg-shlibdeps (dpkg-dev) names its dependencies.
  find_program(PANTALLA_LINTIAN lintian)
  find_program(PANTALLA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT PANTALLA_LINTIAN OR NOT PANTALLA_DPKG_SHLIBDEPS)
    list(APPEND pantalla_missing_packages lintian dpkg-dev)
  endif()

  # The terminals the end-to-end tests run the programs in, and a Latin-1 locale built
  # for them.
  find_program(PANTALLA_SCREEN screen)
  find_program(PANTALLA_TMUX tmux)
  find_program(PANTALLA_LOCALEDEF localedef)
  if(NOT PANTALLA_SCREEN)
    list(APPEND pantalla_missing_packages screen)
  endif()
  if(NOT PANTALLA_TMUX)
    list(APPEND pantalla_missing_packages tmux)
  endif()
  if(NOT PANTALLA_LOCALEDEF OR NOT EXISTS /usr/share/i18n/locales/es_ES)
    list(APPEND pantalla_missing_packages locales)
  endif()

  # The Windows programs, cross-compiled and run under Wine.
  find_program(PANTALLA_MINGW_CXX x86_64-w64-mingw32-g++-posix)
  if(NOT PANTALLA_MINGW_CXX)
    list(APPEND pantalla_missing_packages mingw-w64)
  endif()
  if(NOT EXISTS /usr/lib/wine/wine64)
    list(APPEND pantalla_missing_packages wine64)
  endif()

  if(pantalla_missing_packages)
    list(JOIN pantalla_missing_packages " " missing)
    set(how "tools/install-deps installs them (or: sudo apt install ${missing}), then configure again")
    if(PANTALLA_TESTS STREQUAL "AUTO")
      message(NOTICE "The tests are not built: they need the Debian packages ${missing}.\n"
                     "${how}. The programs are built without them.")
      set(PANTALLA_TESTS OFF)
    else()
      message(FATAL_ERROR "PANTALLA_TESTS is ON, and the tests need the Debian packages "
                          "${missing}.\n${how}; or configure with -DPANTALLA_TESTS=OFF.")
    endif()
  else()
    set(PANTALLA_TESTS ON)
  endif()
endif()
