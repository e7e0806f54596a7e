# libspng with zlib, the PNG codec of the PNG tile path: target `tolvek_spng`.
#
# Natively it is Debian's libspng-dev. For Windows Debian has zlib (libz-mingw-w64-dev) but no
# libspng, so the same libspng version is built here from Debian's source package, which
# scripts/install-deps.sh fetches and unpacks under build/deps: its one source file, compiled
# with our toolchain into a static library, so that tolvek.exe stays one file.
if(WIN32)
  tolvek_source_package(TOLVEK_SPNG_SOURCE_DIR libspng-0.7.3 spng/spng.c libspng)
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)
  add_library(tolvek_spng STATIC "${TOLVEK_SPNG_SOURCE_DIR}/spng/spng.c")
  set_target_properties(tolvek_spng PROPERTIES C_STANDARD 99)
  target_include_directories(tolvek_spng SYSTEM PUBLIC "${TOLVEK_SPNG_SOURCE_DIR}/spng")
  target_compile_definitions(tolvek_spng PUBLIC SPNG_STATIC)
  target_compile_options(tolvek_spng PRIVATE -O2 -w)
  target_link_libraries(tolvek_spng PUBLIC ZLIB::ZLIB)
else()
  find_path(TOLVEK_SPNG_INCLUDE_DIR spng.h REQUIRED)
  find_library(TOLVEK_SPNG_LIBRARY spng REQUIRED)
  add_library(tolvek_spng INTERFACE)
  target_include_directories(tolvek_spng SYSTEM INTERFACE "${TOLVEK_SPNG_INCLUDE_DIR}")
  target_link_libraries(tolvek_spng INTERFACE "${TOLVEK_SPNG_LIBRARY}")
endif()
