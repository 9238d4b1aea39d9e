# A unity build compiles the source files of a target a batch at a time, each
# batch as one translation unit: the headers, the templates they instantiate and
# the sanitizers' instrumentation of them are then compiled once per batch rather
# than once per file. A batch holds the files of one area (a folder two levels
# below the target's root, with what lies under it), and an area of few files
# joins the area above it, since each batch pays for its headers once whatever
# its size. Names a file keeps to itself must therefore not meet another file's
# of the same area. Incremental builds recompile whole batches, so the option is
# meant for whole builds (scripts/test), not for editing.
option(KORVELLA_UNITY_BUILD "Compile the library and the unit tests in batches of one area's files" OFF)
set(KORVELLA_UNITY_BATCH 24 CACHE STRING "Largest number of files a unity batch holds")
set(KORVELLA_UNITY_SMALL 8 CACHE STRING "An area with fewer files joins the area above it")

# The area of a file: the first `levels` folders of its path below `root`.
function(korvella_unity_area out root source levels)
  file(RELATIVE_PATH relative "${root}" "${source}")
  string(REPLACE "/" ";" folders "${relative}")
  list(POP_BACK folders)
  list(LENGTH folders depth)
  if(depth GREATER levels)
    list(SUBLIST folders 0 ${levels} folders)
  endif()
  string(JOIN "/" area ${folders})
  set(${out} "${area}" PARENT_SCOPE)
endfunction()

function(korvella_unity_batches target root)
  if(NOT KORVELLA_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    korvella_unity_area(area "${root}" "${source}" 2)
    string(MAKE_C_IDENTIFIER "a_${area}" key)
    if(NOT DEFINED in_${key})
      set(in_${key} 0)
    endif()
    math(EXPR in_${key} "${in_${key}} + 1")
  endforeach()
  foreach(source ${sources})
    korvella_unity_area(area "${root}" "${source}" 2)
    string(MAKE_C_IDENTIFIER "a_${area}" key)
    if(in_${key} LESS KORVELLA_UNITY_SMALL)
      korvella_unity_area(area "${root}" "${source}" 1)
      string(MAKE_C_IDENTIFIER "a_${area}" key)
    endif()
    if(NOT DEFINED batched_${key})
      set(batched_${key} 0)
    endif()
    math(EXPR batch "${batched_${key}} / ${KORVELLA_UNITY_BATCH}")
    math(EXPR batched_${key} "${batched_${key}} + 1")
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
endfunction()
