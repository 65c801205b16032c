# Stops with a clear message when the front end's packages are not installed; with RUN set,
# then runs that npm script and fails when it fails.
if(NOT EXISTS "${DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR "frontend/node_modules is missing: run scripts/bootstrap (npm ci in frontend/)")
endif()
if(DEFINED RUN)
  execute_process(COMMAND ${NPM} run --silent ${RUN} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm run ${RUN} failed (${rc})")
  endif()
endif()
