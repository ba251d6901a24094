# The warnings every target of the project is built with, set on each target rather than
# for the whole directory tree, so that nothing the project pulls in is judged by them.
# PANTALLA_WERROR (the ci preset) makes any of them stop the build.
option(PANTALLA_WERROR "Treat warnings as errors" OFF)

function(pantalla_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion
                                             $<$<BOOL:${PANTALLA_WERROR}>:-Werror>)
  endforeach()
endfunction()

# Every compiled target defined so far in the calling directory: for directories whose
# targets come from globs, so that a test added later is covered without a line here.
function(pantalla_warnings_for_directory)
  get_directory_property(targets BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      pantalla_warnings(${target})
    endif()
  endforeach()
endfunction()
