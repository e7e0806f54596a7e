# Turns one user guide from Markdown into a standalone HTML page (UTF-8, with pandoc's own
# style and the guide's page style over it), which a Windows user opens with a double click.
# Lines that the Markdown breaks between two Japanese characters are joined without a space
# (east_asian_line_breaks), as Japanese is written. Run at install time, so that the package
# gets pages made from the guides as they are then.
#   cmake -DPANDOC=... -DINPUT=README-ja.md -DOUTPUT=.../README-ja.html -DLANGUAGE=ja -DTITLE=... -P guide_html.cmake
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
execute_process(
  COMMAND "${PANDOC}" --from gfm+east_asian_line_breaks --to html5 --standalone
    "--lua-filter=${CMAKE_CURRENT_LIST_DIR}/guide_links.lua"
    "--include-in-header=${CMAKE_CURRENT_LIST_DIR}/../docs/guide/page_style.html"
    --metadata "pagetitle=${TITLE}" --metadata "lang=${LANGUAGE}"
    --output "${OUTPUT}" "${INPUT}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pandoc could not make ${OUTPUT} from ${INPUT}")
endif()
