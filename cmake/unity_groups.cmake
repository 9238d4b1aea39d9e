# A unity build compiles the source files of a target a batch at a time, each
# batch as one translation unit: the headers, the templates they instantiate and
# the sanitizers' instrumentation of them are then compiled once per batch rather
# than once per file. A batch holds files of one folder only, which share a
# namespace and most of their headers, so names a file keeps to itself rarely
# meet another file's. Incremental builds recompile whole batches, so the option
# is meant for whole builds (scripts/test), not for editing.
option(KORVELLA_UNITY_BUILD "Compile the library and the unit tests in batches of one folder's files" OFF)
set(KORVELLA_UNITY_BATCH 16 CACHE STRING "Largest number of files a unity batch holds")

function(korvella_unity_batches target)
  if(NOT KORVELLA_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    get_filename_component(folder "${source}" DIRECTORY)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED files_in_${key})
      set(files_in_${key} 0)
    endif()
    math(EXPR batch "${files_in_${key}} / ${KORVELLA_UNITY_BATCH}")
    math(EXPR files_in_${key} "${files_in_${key}} + 1")
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
endfunction()
