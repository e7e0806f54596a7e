# Where scripts/install-deps.sh unpacks a Debian source package that the Windows build compiles
# (under build/deps): sets the cache path `variable` to build/deps/`folder` and stops the
# configure, naming the script, when `probe` (a file of the package) is not there.
function(tolvek_source_package variable folder probe name)
  set(${variable} "${PROJECT_SOURCE_DIR}/build/deps/${folder}" CACHE PATH
    "Unpacked source package of ${name} (scripts/install-deps.sh)")
  if(NOT EXISTS "${${variable}}/${probe}")
    message(FATAL_ERROR "${name}'s source is not at ${${variable}}: run scripts/install-deps.sh")
  endif()
endfunction()
