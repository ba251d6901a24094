# Run by ctest (tests/CMakeLists.txt): builds the Windows zip of the windows build tree
# into a scratch folder and checks that it holds every program and every manual page as
# plain text: UTF-8, Windows' line ends, none of roff's bold or underline left in it.
#   cmake -DBUILD_DIR=... -DOUTPUT_DIR=... -DPROGRAMS=a,b,c -P check_windows_package.cmake

string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")

include(${CMAKE_CURRENT_LIST_DIR}/cpack_into.cmake)
pantalla_cpack_into(${BUILD_DIR} ${OUTPUT_DIR} zip package)

set(unpacked ${OUTPUT_DIR}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${unpacked})
file(GLOB top ${unpacked}/*)
string(ASCII 8 backspace)  # roff's bold and underline, as a terminal would overstrike them
set(failures "")
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS ${top}/${program}.exe)
    string(APPEND failures "\n  the zip lacks ${program}.exe")
  endif()
  set(page ${top}/manual/${program}.txt)
  if(NOT EXISTS ${page})
    string(APPEND failures "\n  the zip lacks manual/${program}.txt")
    continue()
  endif()
  file(READ ${page} text)
  file(READ ${page} bytes HEX)  # a text read drops the carriage returns
  string(FIND "${text}" "${backspace}" overstrike)
  string(FIND "${bytes}" "0d0a4e4f4d4252450d0a" heading)  # CR LF, NOMBRE, CR LF
  if(heading EQUAL -1 OR NOT overstrike EQUAL -1)
    string(APPEND failures "\n  manual/${program}.txt is not plain text with CR LF")
  endif()
endforeach()
file(READ ${top}/manual/circulo.txt circulo)
if(NOT circulo MATCHES "círculo de radio 42")
  string(APPEND failures "\n  manual/circulo.txt lost its accents")
endif()

if(failures)
  message(FATAL_ERROR "zip check failed:${failures}")
endif()
