# The one version number of the programs, the package and the reports: project(VERSION ...).
# Code includes "zel/version.h" through the interface library zel_version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/zel_version.h.in
               ${CMAKE_BINARY_DIR}/generated/zel/version.h @ONLY)
add_library(zel_version INTERFACE)
target_include_directories(zel_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
