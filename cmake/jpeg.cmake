# libjpeg-turbo, the JPEG codec: targets `tolvek_jpeg` (the libjpeg API, jpeglib.h, ABI 62),
# `tolvek_turbojpeg` (turbojpeg.h) and `tolvek_transupp` (the lossless transforms of jpegtran,
# transupp.h).
#
# Natively they are Debian's libjpeg62-turbo-dev and libturbojpeg0-dev. For Windows Debian has
# no MinGW build, so the same version is built here from Debian's source package, which
# scripts/install-deps.sh fetches and unpacks under build/deps: with libjpeg-turbo's own CMake
# and our toolchain, static, with its NASM SIMD code, once per build folder (ExternalProject;
# later builds only check its stamps). transupp.c ships in no binary package; it is compiled
# from the same source package on both builds, against that build's libjpeg.
set(TOLVEK_JPEG_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/libjpeg-turbo-2.1.5" CACHE PATH
  "Unpacked source package of libjpeg-turbo (scripts/install-deps.sh)")
if(NOT EXISTS "${TOLVEK_JPEG_SOURCE_DIR}/transupp.c")
  message(FATAL_ERROR "libjpeg-turbo's source is not at ${TOLVEK_JPEG_SOURCE_DIR}: run scripts/install-deps.sh")
endif()

if(WIN32)
  include(ExternalProject)
  set(jpeg_prefix "${CMAKE_BINARY_DIR}/deps/libjpeg-turbo")
  set(jpeg_binary_dir "${jpeg_prefix}/build")
  set(jpeg_install_dir "${jpeg_prefix}/install")
  set(jpeg_library "${jpeg_install_dir}/lib/libjpeg.a")
  set(turbojpeg_library "${jpeg_install_dir}/lib/libturbojpeg.a")
  ExternalProject_Add(tolvek_jpeg_build
    SOURCE_DIR "${TOLVEK_JPEG_SOURCE_DIR}"
    PREFIX "${jpeg_prefix}"
    BINARY_DIR "${jpeg_binary_dir}"
    INSTALL_DIR "${jpeg_install_dir}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
      -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>"
      -DENABLE_SHARED=OFF
      -DENABLE_STATIC=ON
      -DWITH_JPEG8=OFF
      -DWITH_TURBOJPEG=ON
      -DWITH_SIMD=ON
      -DREQUIRE_SIMD=ON
      -DCMAKE_ASM_NASM_COMPILER=nasm
      -Wno-dev
    # Only the two libraries: the tools and test programs are not needed.
    BUILD_COMMAND "${CMAKE_COMMAND}" --build <BINARY_DIR> --target jpeg-static turbojpeg-static
    INSTALL_COMMAND
      "${CMAKE_COMMAND}" -E copy_if_different
        <SOURCE_DIR>/jpeglib.h <SOURCE_DIR>/jmorecfg.h <SOURCE_DIR>/jerror.h
        <SOURCE_DIR>/turbojpeg.h <BINARY_DIR>/jconfig.h <INSTALL_DIR>/include
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different
        <BINARY_DIR>/libjpeg.a <BINARY_DIR>/libturbojpeg.a <INSTALL_DIR>/lib
    BUILD_BYPRODUCTS "${jpeg_library}" "${turbojpeg_library}" "${jpeg_binary_dir}/jconfigint.h"
    USES_TERMINAL_CONFIGURE ON
    USES_TERMINAL_BUILD ON)
  # An imported target's include folder must exist when CMake generates the build.
  file(MAKE_DIRECTORY "${jpeg_install_dir}/include" "${jpeg_install_dir}/lib")

  add_library(tolvek_jpeg STATIC IMPORTED GLOBAL)
  set_target_properties(tolvek_jpeg PROPERTIES
    IMPORTED_LOCATION "${jpeg_library}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${jpeg_install_dir}/include"
    INTERFACE_INCLUDE_DIRECTORIES "${jpeg_install_dir}/include")
  add_dependencies(tolvek_jpeg tolvek_jpeg_build)

  add_library(tolvek_turbojpeg STATIC IMPORTED GLOBAL)
  set_target_properties(tolvek_turbojpeg PROPERTIES
    IMPORTED_LOCATION "${turbojpeg_library}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${jpeg_install_dir}/include"
    INTERFACE_INCLUDE_DIRECTORIES "${jpeg_install_dir}/include")
  add_dependencies(tolvek_turbojpeg tolvek_jpeg_build)

  # libjpeg-turbo's private configuration header, as its own build made it.
  set(jpeg_private_config_dir "${jpeg_binary_dir}")
else()
  find_path(TOLVEK_JPEG_INCLUDE_DIR jpeglib.h REQUIRED)
  find_library(TOLVEK_JPEG_LIBRARY jpeg REQUIRED)
  add_library(tolvek_jpeg INTERFACE)
  target_include_directories(tolvek_jpeg SYSTEM INTERFACE "${TOLVEK_JPEG_INCLUDE_DIR}")
  target_link_libraries(tolvek_jpeg INTERFACE "${TOLVEK_JPEG_LIBRARY}")

  find_path(TOLVEK_TURBOJPEG_INCLUDE_DIR turbojpeg.h REQUIRED)
  find_library(TOLVEK_TURBOJPEG_LIBRARY turbojpeg REQUIRED)
  add_library(tolvek_turbojpeg INTERFACE)
  target_include_directories(tolvek_turbojpeg SYSTEM INTERFACE "${TOLVEK_TURBOJPEG_INCLUDE_DIR}")
  target_link_libraries(tolvek_turbojpeg INTERFACE "${TOLVEK_TURBOJPEG_LIBRARY}")

  # transupp.c is compiled against Debian's jconfig.h but the source package's other headers,
  # so the two must be the same version.
  find_file(TOLVEK_JCONFIG_H jconfig.h REQUIRED)
  file(STRINGS "${TOLVEK_JCONFIG_H}" jpeg_installed_version REGEX "^#define LIBJPEG_TURBO_VERSION ")
  string(REGEX REPLACE ".*VERSION +" "" jpeg_installed_version "${jpeg_installed_version}")
  file(STRINGS "${TOLVEK_JPEG_SOURCE_DIR}/CMakeLists.txt" jpeg_source_version REGEX "^set\\(VERSION ")
  string(REGEX REPLACE "^set\\(VERSION ([^)]*)\\)" "\\1" jpeg_source_version "${jpeg_source_version}")
  if(NOT jpeg_installed_version STREQUAL jpeg_source_version)
    message(FATAL_ERROR "libjpeg-turbo ${jpeg_installed_version} is installed but the source at "
      "${TOLVEK_JPEG_SOURCE_DIR} is ${jpeg_source_version}: run scripts/install-deps.sh")
  endif()
  # The private configuration header that jinclude.h wants is not installed: it is made here
  # from the source package's template, in a function so that its names stay inside.
  function(tolvek_jpeg_private_config template output version)
    set(BUILD "debian")
    set(INLINE "__inline__ __attribute__((always_inline))")
    set(THREAD_LOCAL "__thread")
    set(VERSION "${version}")
    set(SIZE_T "${CMAKE_SIZEOF_VOID_P}")
    set(HAVE_BUILTIN_CTZL ON)
    set(HAVE_INTRIN_H OFF)
    set(CMAKE_PROJECT_NAME "libjpeg-turbo")
    configure_file("${template}" "${output}")
  endfunction()
  set(jpeg_private_config_dir "${CMAKE_BINARY_DIR}/deps/libjpeg-turbo")
  tolvek_jpeg_private_config("${TOLVEK_JPEG_SOURCE_DIR}/jconfigint.h.in"
    "${jpeg_private_config_dir}/jconfigint.h" "${jpeg_source_version}")
endif()

# transupp.c reads jinclude.h and jpegcomp.h beside it in the source package (and, in quotes,
# its jpeglib.h, the same as the build's of this version; jconfig.h is the build's own).
# Consumers see only transupp.h, copied out so that the source folder's headers stay private.
set(transupp_include_dir "${CMAKE_BINARY_DIR}/deps/transupp/include")
configure_file("${TOLVEK_JPEG_SOURCE_DIR}/transupp.h" "${transupp_include_dir}/transupp.h" COPYONLY)
add_library(tolvek_transupp STATIC "${TOLVEK_JPEG_SOURCE_DIR}/transupp.c")
set_target_properties(tolvek_transupp PROPERTIES C_STANDARD 99)
target_include_directories(tolvek_transupp PRIVATE "${jpeg_private_config_dir}")
target_include_directories(tolvek_transupp SYSTEM INTERFACE "${transupp_include_dir}")
target_compile_options(tolvek_transupp PRIVATE -O2 -w)
target_link_libraries(tolvek_transupp PUBLIC tolvek_jpeg)
