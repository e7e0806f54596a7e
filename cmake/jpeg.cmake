# libjpeg-turbo, the JPEG codec: target `tolvek_jpeg` (the libjpeg API, jpeglib.h, ABI 62).
#
# Natively it is Debian's libjpeg62-turbo-dev. For Windows Debian has no MinGW build, so the same
# version is built here from Debian's source package, which scripts/install-deps.sh fetches and
# unpacks under build/deps: with libjpeg-turbo's own CMake and our toolchain, static, with its
# NASM SIMD code, once per build folder (ExternalProject; later builds only check its stamps).
if(WIN32)
  tolvek_source_package(TOLVEK_JPEG_SOURCE_DIR libjpeg-turbo-2.1.5 jpeglib.h libjpeg-turbo)
  include(ExternalProject)
  set(jpeg_prefix "${CMAKE_BINARY_DIR}/deps/libjpeg-turbo")
  set(jpeg_binary_dir "${jpeg_prefix}/build")
  set(jpeg_install_dir "${jpeg_prefix}/install")
  set(jpeg_library "${jpeg_install_dir}/lib/libjpeg.a")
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
      -DWITH_TURBOJPEG=OFF
      -DWITH_SIMD=ON
      -DREQUIRE_SIMD=ON
      -DCMAKE_ASM_NASM_COMPILER=nasm
      -Wno-dev
    # Only the library: the tools and test programs are not needed.
    BUILD_COMMAND "${CMAKE_COMMAND}" --build <BINARY_DIR> --target jpeg-static
    INSTALL_COMMAND
      "${CMAKE_COMMAND}" -E copy_if_different
        <SOURCE_DIR>/jpeglib.h <SOURCE_DIR>/jmorecfg.h <SOURCE_DIR>/jerror.h
        <BINARY_DIR>/jconfig.h <INSTALL_DIR>/include
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different <BINARY_DIR>/libjpeg.a <INSTALL_DIR>/lib
    BUILD_BYPRODUCTS "${jpeg_library}"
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
else()
  find_path(TOLVEK_JPEG_INCLUDE_DIR jpeglib.h REQUIRED)
  find_library(TOLVEK_JPEG_LIBRARY jpeg REQUIRED)
  add_library(tolvek_jpeg INTERFACE)
  target_include_directories(tolvek_jpeg SYSTEM INTERFACE "${TOLVEK_JPEG_INCLUDE_DIR}")
  target_link_libraries(tolvek_jpeg INTERFACE "${TOLVEK_JPEG_LIBRARY}")
endif()
