# Packs the built web client (DIST, holding index.html) into the archive
# OUT with one top folder "dist"; without a built client the archive holds an
# empty "dist" so that the server answers that the client is not built.
# Rewrites OUT only when its bytes change, so an unchanged client relinks nothing.
# Arguments: -DDIST=<web/dist> -DWORK=<scratch folder> -DOUT=<archive>
if(EXISTS "${DIST}/index.html")
  get_filename_component(from "${DIST}" DIRECTORY)
  get_filename_component(leaf "${DIST}" NAME)
  if(NOT leaf STREQUAL "dist")
    file(REMOVE_RECURSE "${WORK}/staged")
    file(MAKE_DIRECTORY "${WORK}/staged")
    file(COPY "${DIST}/" DESTINATION "${WORK}/staged/dist")
    set(from "${WORK}/staged")
  endif()
else()
  file(REMOVE_RECURSE "${WORK}/empty")
  file(MAKE_DIRECTORY "${WORK}/empty/dist")
  set(from "${WORK}/empty")
endif()
# Sorted names and a fixed time keep the archive the same for the same client.
file(GLOB_RECURSE names RELATIVE "${from}" "${from}/dist/*")
list(SORT names)
if(NOT names)
  set(names dist)  # the empty folder itself
endif()
file(WRITE "${WORK}/files.txt" "")
foreach(n IN LISTS names)
  file(APPEND "${WORK}/files.txt" "${n}\n")
endforeach()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}.tmp" --format=pax "--mtime=1970-01-01 00:00:00 UTC" --files-from=${WORK}/files.txt
  WORKING_DIRECTORY "${from}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing the web client failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUT}.tmp" "${OUT}")
file(REMOVE "${OUT}.tmp")
