# The project's version is the one above; the Debian changelog's newest entry must name it, so a
# package is never built under another version than the library's.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^${PROJECT_NAME} \\(([0-9]+:)?([^-)]+)(-[^)]*)?\\) ")
  message(FATAL_ERROR "debian/changelog: the first line is no entry of ${PROJECT_NAME}: ${newest_entry}")
endif()
if(NOT CMAKE_MATCH_2 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog: the newest entry is ${CMAKE_MATCH_2}, the project ${PROJECT_VERSION}: "
                      "make them agree: either add a changelog entry for ${PROJECT_VERSION} "
                      "(dch -v ${PROJECT_VERSION}), or, if ${CMAKE_MATCH_2} is the version meant, set it as "
                      "project(VERSION) in CMakeLists.txt")
endif()
