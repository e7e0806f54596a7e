# The release package of the Windows build: one ZIP, tolvek-<version>-win64.zip, made by
# `cpack -G ZIP` in the build folder (scripts/package.sh). It holds what the install rules
# name: tolvek.exe, README.txt, CHANGES.txt, LICENSE.txt and the user guide under docs/, inside
# one folder of the same name as the ZIP. The version is the project's, as in the program's version resource.
set(CPACK_PACKAGE_NAME tolvek)
set(CPACK_PACKAGE_VENDOR "${TOLVEK_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cuts a BMP, PNG or JPEG image into a grid of tiles")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The program without its symbols (x86_64-w64-mingw32-strip, found by the toolchain).
set(CPACK_STRIP_FILES ON)
# No source package: the repository is the source.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
