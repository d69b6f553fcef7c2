# The package's version and the one --version format of every program
# (qm::version_text). Read by the top-level project, which takes its VERSION from
# here, and by the fuzz project, which builds the boards on its own.
set(QM_PACKAGE_VERSION 0.1.0)

# Makes the qm_version target: the generated qm_version.h of this project's build.
function(qm_version_target)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qm_version.h.in ${PROJECT_BINARY_DIR}/generated/qm_version.h @ONLY)
  add_library(qm_version INTERFACE)
  target_include_directories(qm_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
endfunction()
