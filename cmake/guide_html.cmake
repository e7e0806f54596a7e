# Turns one user guide from Markdown into a standalone HTML page (UTF-8, with pandoc's own
# style), which a Windows user opens with a double click. Run at install time, so that the
# package gets pages made from the guides as they are then.
#   cmake -DPANDOC=... -DINPUT=README-ja.md -DOUTPUT=.../README-ja.html -DLANGUAGE=ja -DTITLE=... -P guide_html.cmake
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
execute_process(
  COMMAND "${PANDOC}" --from gfm --to html5 --standalone
    "--lua-filter=${CMAKE_CURRENT_LIST_DIR}/guide_links.lua"
    --metadata "pagetitle=${TITLE}" --metadata "lang=${LANGUAGE}"
    --output "${OUTPUT}" "${INPUT}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pandoc could not make ${OUTPUT} from ${INPUT}")
endif()
