# cmake -DSCRATCH=DIR -DATTACH=a,b,... -DPC=a,b,... -P check_layers_test.cmake
#
# check_layers.cmake on a scratch tree, with the folders the build lets attach/ (ATTACH) and
# platform/pc (PC) use: an include that runs up out of attach/ or up into it must fail the
# check and name the header; one that runs down must pass.
cmake_policy(VERSION 3.25)
string(REPLACE "," ";" ATTACH "${ATTACH}")
string(REPLACE "," ";" PC "${PC}")

# folder|the header a file of it includes|what the check must say
set(cases
    "attach|session/output.h|fail"
    "attach|platform/fossil/fossil.h|fail"
    "platform/pc|attach/protocol.h|fail"
    "attach|platform/pc/pc.h|pass")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 folder)
  list(GET case 1 header)
  list(GET case 2 expected)
  file(REMOVE_RECURSE ${SCRATCH})
  foreach(top attach session platform/pc platform/fossil)
    file(MAKE_DIRECTORY ${SCRATCH}/${top})
  endforeach()
  file(WRITE ${SCRATCH}/${folder}/scratch.cpp "#include \"${header}\"\n")
  if(folder STREQUAL "attach")
    set(allowed ${ATTACH})
  else()
    set(allowed ${PC})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${SCRATCH} -DFOLDER=${folder} "-DALLOWED=${allowed}"
            -DSTAMP=${SCRATCH}/stamp -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")  # the message comes wrapped
  set(said pass)
  if(NOT result EQUAL 0)
    set(said fail)
  endif()
  if(NOT said STREQUAL expected)
    string(APPEND failures "${folder}/ including ${header}: the check says ${said}: ${output}\n")
  elseif(said STREQUAL "fail" AND NOT output MATCHES "${folder}/scratch.cpp: includes ${header}")
    string(APPEND failures "${folder}/ including ${header}: the header is not named: ${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
