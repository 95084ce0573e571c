# vexilor-call: an answer on a fresh database, the error object with exit code 1, the list of
# operations, and a call on an image written back with --save.
function(expect_call expected_rc expected_out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  INPUT_FILE ${WORK}/call-input.json)
  string(STRIP "${out}" out)
  if(NOT rc EQUAL ${expected_rc} OR NOT out MATCHES "${expected_out}")
    message(FATAL_ERROR "${ARGN}: exit ${rc}, output ${out}, errors ${err}")
  endif()
endfunction()

file(WRITE ${WORK}/call-input.json
     [[{"ticker":"EDO0127","transactions":[{"type":"BUY","date":"2017-01-15","quantity":10}],"day":"2018-07-15"}]])
expect_call(0 [["netValue":{"amount":"1027.4","currency":"PLN"}]] ${TOOL} bonds.valueHolding)
expect_call(1 [[^{"code":"unknown_operation"]] ${TOOL} no.such)
expect_call(0 "bonds.acceptDownload" ${TOOL} --list)

file(WRITE ${WORK}/call-input.json "{")
expect_call(1 "Arguments are not valid JSON" ${TOOL} bonds.activeAsOf)

file(REMOVE ${WORK}/call-image.db)
file(WRITE ${WORK}/call-input.json "")
expect_call(1 "" ${TOOL} --db ${WORK}/call-image.db bonds.activeAsOf)
# An empty image file opens as an empty database; --save writes the stamped check back.
file(WRITE ${WORK}/call-image.db "")
file(WRITE ${WORK}/call-input.json [[{"now":5,"localOffsetMinutes":60,"status":404,"body":null}]])
expect_call(0 [["accepted":false]] ${TOOL} --db ${WORK}/call-image.db --save bonds.acceptDownload)
file(WRITE ${WORK}/call-input.json [[{"now":86400005}]])
expect_call(0 "true" ${TOOL} --db ${WORK}/call-image.db bonds.checkDue)
file(WRITE ${WORK}/call-input.json [[{"now":6}]])
expect_call(0 "false" ${TOOL} --db ${WORK}/call-image.db bonds.checkDue)
