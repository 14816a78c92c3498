# Installs the interface's packages with `npm ci` unless node_modules already matches the lockfile
# (the same stamp scripts/deps.sh keeps), so a fresh checkout installs once, not twice.
#   cmake -DUI_DIR=<ui> -DSTAMP=<build stamp> -P npm_ci.cmake
set(lock "${UI_DIR}/package-lock.json")
set(installed "${UI_DIR}/node_modules/.orvane-lock")
set(current FALSE)
if(EXISTS "${lock}" AND EXISTS "${installed}")
  file(SHA256 "${lock}" lock_hash)
  file(SHA256 "${installed}" installed_hash)
  if(lock_hash STREQUAL installed_hash)
    set(current TRUE)
  endif()
endif()
if(NOT current)
  execute_process(COMMAND npm ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
  if(EXISTS "${lock}")
    file(COPY_FILE "${lock}" "${installed}")
  endif()
endif()
file(TOUCH "${STAMP}")
