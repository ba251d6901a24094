# Run by ctest on Linux: no program loads the C++ runtime's library (or its helper
# libgcc_s). A use of it creeping in (a checked substr, a runtime type check, the
# library's clock) brings it back into every start, which the linker's --as-needed
# keeps out only while nothing refers to it.
#   cmake -DREADELF=... -DPROGRAMS=path,path,... -P check_runtime.cmake
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
set(failures "")
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${READELF} --dynamic ${program} RESULT_VARIABLE result
                  OUTPUT_VARIABLE dynamic)
  if(NOT result EQUAL 0)
    string(APPEND failures "\n  readelf could not read ${program}")
  elseif(dynamic MATCHES "NEEDED[^\n]*(libstdc\\+\\+|libgcc_s)")
    string(REGEX MATCHALL "NEEDED[^\n]*" needed "${dynamic}")
    string(APPEND failures "\n  ${program} needs ${needed}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "the C++ runtime is loaded:${failures}")
endif()
