# Runs the demo validation as the README gives it: pelmora with the demo project, the validator bundle,
# the demo mapping workbook and the demo script. Passes when the script runs to its end, the results
# palette lists rows, the issues were made and the result file was written.
foreach(_v PELMORA BUNDLE MAPPING PROJECT SCRIPT WORK)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "demo_smoke.cmake needs -D${_v}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${PELMORA} --project ${PROJECT} --addon ${BUNDLE} --data-dir ${WORK}/data
          --var MAPPING=${MAPPING} --script ${SCRIPT} --report ${WORK}/report.txt
  RESULT_VARIABLE _code
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _err)
if(NOT _code EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${_code}:\n${_out}\n${_err}")
endif()
foreach(_part "Palette 32601" "saved IFC file <data-dir>/Documents/Sentrel/" "1: "
              "small: \"Issues are created successfully!\"" "markup \"W-01\" elements: W-01"
              "done   Create Issue")
  string(FIND "${_out}" "${_part}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "the transcript lacks \"${_part}\":\n${_out}")
  endif()
endforeach()
file(GLOB_RECURSE _results ${WORK}/data/Documents/Sentrel/*/SentrelResult.csv)
if(NOT _results)
  message(FATAL_ERROR "no SentrelResult.csv was written:\n${_out}")
endif()
file(GLOB_RECURSE _left ${WORK}/data/Documents/Sentrel/*/ZOROR.ifc)
if(_left)
  message(FATAL_ERROR "ZOROR.ifc was left behind: ${_left}")
endif()
