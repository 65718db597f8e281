# qrv_include_view(TARGET FOLDER): TARGET's headers are found as "FOLDER/..." through a folder of
# the build that holds FOLDER alone, given PUBLIC, so a target reaches the headers of exactly the
# folders whose targets it links, rather than the whole source tree.
function(qrv_include_view target folder)
  set(view ${PROJECT_BINARY_DIR}/include-views/${target})
  get_filename_component(parent ${view}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${view})
endfunction()
