# Runs one fuzz target's replay build over its seed corpus (a CTest test).
#   cmake -DPROGRAM=exe -DCORPUS=dir -DSCRATCH=dir -P FuzzReplay.cmake
# The target gets SCRATCH, emptied first, as its TMPDIR; whatever it leaves
# there afterwards is reported as a failure, so a target that litters the
# temporary directory while fuzzing for hours is caught here.
foreach(var PROGRAM CORPUS SCRATCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "FuzzReplay.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${SCRATCH} ${PROGRAM} ${CORPUS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed on its corpus ${CORPUS}: ${result}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true ${SCRATCH}/*)
if(left)
  message(FATAL_ERROR "${PROGRAM} left files in its temporary directory: ${left}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
