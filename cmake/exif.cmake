# libexif, the reader of the EXIF block in JPEG files: target `tolvek_exif` (libexif/exif-data.h
# and the rest, included as <libexif/...>).
#
# Natively it is Debian's libexif-dev. For Windows Debian has no MinGW build, so the same version
# is built here from Debian's source package, which scripts/install-deps.sh fetches and unpacks
# under build/deps, into a static library. The package comes without a configure script; all it
# would make for these files is config.h (here without translations: only the message domain
# name is needed) and libexif/_stdint.h, which on MinGW is <stdint.h>. Both are written into the
# build folder; the source folder stays as unpacked.
if(WIN32)
  tolvek_source_package(TOLVEK_EXIF_SOURCE_DIR libexif-0.6.24 libexif/exif-data.c libexif)
  set(exif_generated_dir "${CMAKE_BINARY_DIR}/deps/libexif")
  file(CONFIGURE OUTPUT "${exif_generated_dir}/private/config.h" CONTENT
    "#define GETTEXT_PACKAGE \"libexif-12\"\n#define LOCALEDIR \"\"\n")
  file(CONFIGURE OUTPUT "${exif_generated_dir}/include/libexif/_stdint.h" CONTENT
    "#include <stdint.h>\n")

  set(exif_sources)
  foreach(file
      exif-byte-order exif-content exif-data exif-entry exif-format exif-gps-ifd exif-ifd
      exif-loader exif-log exif-mem exif-mnote-data exif-tag exif-utils
      apple/exif-mnote-data-apple apple/mnote-apple-entry apple/mnote-apple-tag
      canon/exif-mnote-data-canon canon/mnote-canon-entry canon/mnote-canon-tag
      fuji/exif-mnote-data-fuji fuji/mnote-fuji-entry fuji/mnote-fuji-tag
      olympus/exif-mnote-data-olympus olympus/mnote-olympus-entry olympus/mnote-olympus-tag
      pentax/exif-mnote-data-pentax pentax/mnote-pentax-entry pentax/mnote-pentax-tag)
    list(APPEND exif_sources "${TOLVEK_EXIF_SOURCE_DIR}/libexif/${file}.c")
  endforeach()
  add_library(tolvek_exif STATIC ${exif_sources})
  set_target_properties(tolvek_exif PROPERTIES C_STANDARD 99)
  target_include_directories(tolvek_exif PRIVATE "${exif_generated_dir}/private")
  target_include_directories(tolvek_exif SYSTEM PUBLIC
    "${exif_generated_dir}/include" "${TOLVEK_EXIF_SOURCE_DIR}")
  target_compile_options(tolvek_exif PRIVATE -O2 -w)
else()
  find_path(TOLVEK_EXIF_INCLUDE_DIR libexif/exif-data.h REQUIRED)
  find_library(TOLVEK_EXIF_LIBRARY exif REQUIRED)
  add_library(tolvek_exif INTERFACE)
  target_include_directories(tolvek_exif SYSTEM INTERFACE "${TOLVEK_EXIF_INCLUDE_DIR}")
  target_link_libraries(tolvek_exif INTERFACE "${TOLVEK_EXIF_LIBRARY}")
endif()
