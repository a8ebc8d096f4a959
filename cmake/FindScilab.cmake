# Finds Scilab's development files for gateway modules.
#   Scilab_INCLUDE_DIR   the headers (scilab-include)
#   Scilab_CLI           the scilab-cli program, for the tests
# Defines the imported target Scilab::Scilab: the headers only.
#
# A module links no library of Scilab's: the routines it calls (addCFunction,
# the value routines, sciprint, Scierror) are resolved from the Scilab process
# that loads it with addinter. Scilab's libraries carry the version in their
# names (libsciast.so.6, libscilab-cli.so.6 for 6.1; other names in 2024), so
# a module linked against one Scilab would not load in another.

find_path(Scilab_INCLUDE_DIR NAMES addfunction.h api_scilab.h
    PATHS /usr/include/scilab /usr/local/include/scilab
    PATH_SUFFIXES scilab)
find_program(Scilab_CLI NAMES scilab-cli)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Scilab
    REQUIRED_VARS Scilab_INCLUDE_DIR
    FAIL_MESSAGE "Scilab's development files were not found. On Debian: apt-get install scilab-cli scilab-include")

if(Scilab_FOUND AND NOT TARGET Scilab::Scilab)
    add_library(Scilab::Scilab INTERFACE IMPORTED)
    set_target_properties(Scilab::Scilab PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${Scilab_INCLUDE_DIR}")
endif()
if(NOT Scilab_CLI)
    message(STATUS "scilab-cli not found: the tests in real Scilab cannot run (apt-get install scilab-cli)")
endif()
mark_as_advanced(Scilab_INCLUDE_DIR Scilab_CLI)
