# Manual pages, made at build time from the reference pages in docs/: the Markdown stays the one
# source. Each page is "docs/FILE.md NAME SECTION COMPONENT".
find_program(PANDOC_EXECUTABLE pandoc)
if(NOT PANDOC_EXECUTABLE)
  message(STATUS "pandoc not found: no manual pages (scripts/bootstrap.sh installs it)")
  return()
endif()

set(QRV_MAN_PAGES
  "settings quorvault-login.json 5 runtime"
  "qrv-reg qrv-reg 1 reg"
  "qrv-service qrv-service 1 devkit")
file(GLOB export_pages RELATIVE ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/docs/QRV_*.md)
foreach(page IN LISTS export_pages)
  string(REGEX REPLACE "\\.md$" "" name ${page})
  list(APPEND QRV_MAN_PAGES "${name} ${name} 3 dev")
endforeach()
# The records and callbacks have plain names that another library's pages could own: their files
# carry the exports' prefix, and man-db still finds each by the name its NAME line gives.
foreach(name IN ITEMS HostContext SessionRecord AutoLoginCallback OpenUrlCallback LoginDialogEndedCallback)
  list(APPEND QRV_MAN_PAGES "${name} QRV_${name} 3 dev")
endforeach()

set(made_pages)
foreach(entry IN LISTS QRV_MAN_PAGES)
  string(REPLACE " " ";" entry ${entry})
  list(GET entry 0 source)
  list(GET entry 1 name)
  list(GET entry 2 section)
  list(GET entry 3 component)
  set(markdown ${PROJECT_SOURCE_DIR}/docs/${source}.md)
  set(page ${CMAKE_BINARY_DIR}/man/man${section}/${name}.${section}.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/markdown-to-man.sh ${PANDOC_EXECUTABLE} ${markdown}
            ${name} ${section} ${PROJECT_VERSION} ${page}
    DEPENDS ${markdown} ${CMAKE_CURRENT_LIST_DIR}/markdown-to-man.sh ${CMAKE_CURRENT_LIST_DIR}/man-page.lua
    VERBATIM)
  list(APPEND made_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${made_pages})
