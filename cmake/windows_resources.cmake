# add_windows_resources(<target> DESCRIPTION <text> [PRODUCT <text>])
#
# Embeds in a Windows executable the project's application manifest and a
# version resource. The manifest (windows/application.manifest, kept free of
# comments for the strict parser that reads it before the program starts)
# tells Windows that the program runs with the user's own rights (asInvoker:
# no elevation prompt), was made for Windows 7 to 11 (supportedOS: no
# compatibility layer steps in) and takes paths longer than 260 characters
# (longPathAware, where the system policy allows it). The version resource:
# product name, file description, and the version of the top project() call
# as file and product version. Does nothing on other systems. Needs the RC
# language, which the top CMakeLists.txt enables for Windows builds.
set(PATCHER_WINDOWS_RESOURCES_DIR "${CMAKE_CURRENT_LIST_DIR}/windows")

function(add_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DESCRIPTION;PRODUCT" "" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "add_windows_resources(${target}): DESCRIPTION is required")
  endif()
  if(NOT PROJECT_VERSION_MAJOR OR "${PROJECT_VERSION_PATCH}" STREQUAL "")
    message(FATAL_ERROR "add_windows_resources(${target}): project() needs VERSION x.y.z")
  endif()
  set(RESOURCE_TARGET "${target}")
  set(RESOURCE_DESCRIPTION "${ARG_DESCRIPTION}")
  if(ARG_PRODUCT)
    set(RESOURCE_PRODUCT "${ARG_PRODUCT}")
  else()
    set(RESOURCE_PRODUCT "Tessmark - Saturn Halvern (Brisklow r5)")
  endif()
  set(RESOURCE_COMPANY "Tessmark")
  set(RESOURCE_MANIFEST "${PATCHER_WINDOWS_RESOURCES_DIR}/application.manifest")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
  configure_file("${PATCHER_WINDOWS_RESOURCES_DIR}/resources.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  # The manifest is read by the resource compiler, not by CMake's scanner.
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${RESOURCE_MANIFEST}")
endfunction()
