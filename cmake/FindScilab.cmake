# Finds Scilab's development files for gateway modules.
#   Scilab_INCLUDE_DIR   the headers (scilab-include)
#   Scilab_LIBRARIES     libsciast (addCFunction) and libscilab-cli (values, sciprint, Scierror)
#   Scilab_CLI           the scilab-cli program, for the tests
# Defines the imported target Scilab::Scilab.

find_path(Scilab_INCLUDE_DIR NAMES addfunction.h api_scilab.h
    PATHS /usr/include/scilab /usr/local/include/scilab
    PATH_SUFFIXES scilab)
find_library(Scilab_AST_LIBRARY NAMES sciast PATHS /usr/lib/scilab /usr/local/lib/scilab PATH_SUFFIXES scilab)
find_library(Scilab_CLI_LIBRARY NAMES scilab-cli PATHS /usr/lib/scilab /usr/local/lib/scilab PATH_SUFFIXES scilab)
find_program(Scilab_CLI NAMES scilab-cli)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Scilab
    REQUIRED_VARS Scilab_INCLUDE_DIR Scilab_AST_LIBRARY Scilab_CLI_LIBRARY
    FAIL_MESSAGE "Scilab's development files were not found. On Debian 12: apt-get install scilab-cli scilab-include")

if(Scilab_FOUND)
    set(Scilab_LIBRARIES ${Scilab_AST_LIBRARY} ${Scilab_CLI_LIBRARY})
    get_filename_component(Scilab_LIBRARY_DIR ${Scilab_AST_LIBRARY} DIRECTORY)
    if(NOT TARGET Scilab::Scilab)
        add_library(Scilab::Scilab INTERFACE IMPORTED)
        set_target_properties(Scilab::Scilab PROPERTIES
            INTERFACE_INCLUDE_DIRECTORIES "${Scilab_INCLUDE_DIR}"
            INTERFACE_LINK_LIBRARIES "${Scilab_LIBRARIES}")
    endif()
endif()
if(NOT Scilab_CLI)
    message(STATUS "scilab-cli not found: the tests in real Scilab cannot run (apt-get install scilab-cli)")
endif()
mark_as_advanced(Scilab_INCLUDE_DIR Scilab_AST_LIBRARY Scilab_CLI_LIBRARY Scilab_CLI)
