# For the package checks run by ctest: builds the package of the build tree BUILD_DIR with
# cpack into a scratch folder made anew, and sets `variable` to the one package file of
# that extension there; any other outcome stops the check.
function(pantalla_cpack_into build_dir output_dir extension variable)
  file(REMOVE_RECURSE ${output_dir})
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${build_dir}/CPackConfig.cmake
                          -B ${output_dir}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(GLOB package ${output_dir}/*.${extension})
  list(LENGTH package count)
  if(NOT result EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made no single .${extension} (status ${result}):\n${output}")
  endif()
  set(${variable} ${package} PARENT_SCOPE)
endfunction()
