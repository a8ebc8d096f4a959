# The portavo toolbox for ATOMS: the tree of toolbox/ assembled into
# <build>/toolbox/portavo with the module's library, and packed as
# <build>/portavo_<version>_<platform>.bin.tar.gz (Linux) or .zip (Windows).
#
#   portavo_toolbox(<library target> <platform> <tar.gz|zip> [SIMULATOR <target>])
#
# The start file names the library and loads the commands of
# PORTAVO_COMMANDS, which DESCRIPTION lists. The macros are compiled with the host's scilab-cli; the
# help jar is built when the full Scilab (scilab-adv-cli, with Java) is
# present, or never with -DPORTAVO_HELP_JAR=OFF.

find_program(PORTAVO_HOST_SCILAB_CLI NAMES scilab-cli NO_CMAKE_FIND_ROOT_PATH)
find_program(PORTAVO_SCILAB_ADV_CLI NAMES scilab-adv-cli NO_CMAKE_FIND_ROOT_PATH)
option(PORTAVO_HELP_JAR "Build the help jar of the toolbox when scilab-adv-cli is present" ON)
if(PORTAVO_HELP_JAR AND PORTAVO_SCILAB_ADV_CLI)
    set(PORTAVO_HELP_JAR_WITH ${PORTAVO_SCILAB_ADV_CLI})
    message(STATUS "The toolbox's help jar is built with ${PORTAVO_SCILAB_ADV_CLI}")
else()
    set(PORTAVO_HELP_JAR_WITH "")
    message(STATUS "The toolbox's help jar is not built (it needs the full Scilab: apt-get install scilab)")
endif()

function(portavo_toolbox library platform format)
    cmake_parse_arguments(PARSE_ARGV 3 tbx "" "SIMULATOR" "")
    if(NOT PORTAVO_HOST_SCILAB_CLI)
        message(STATUS "scilab-cli not found: the toolbox archive is not built")
        return()
    endif()
    set(source ${PROJECT_SOURCE_DIR}/toolbox)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/toolbox-generated)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/toolbox)
    set(archive ${CMAKE_CURRENT_BINARY_DIR}/portavo_${PROJECT_VERSION}_${platform}.bin.${format})

    set(PORTAVO_VERSION ${PROJECT_VERSION})
    list(JOIN PORTAVO_COMMAND_NAMES ", " PORTAVO_COMMAND_LIST)
    string(TIMESTAMP PORTAVO_DATE "%Y-%m-%d" UTC)
    set(PORTAVO_LIBRARY_FILE "$<TARGET_FILE_NAME:${library}>")
    configure_file(${source}/DESCRIPTION.in ${generated}/DESCRIPTION @ONLY)
    configure_file(${source}/etc/portavo.start.in ${generated}/portavo.start.in @ONLY)
    file(GENERATE OUTPUT ${generated}/etc/portavo.start INPUT ${generated}/portavo.start.in)

    file(GLOB_RECURSE tree CONFIGURE_DEPENDS ${source}/*)
    set(simulator "")
    if(tbx_SIMULATOR)
        set(simulator $<TARGET_FILE:${tbx_SIMULATOR}>)
    endif()
    add_custom_command(OUTPUT ${archive}
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DGENERATED=${generated} -DSTAGE=${stage}
                -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DLIBRARY=$<TARGET_FILE:${library}>
                -DSIMULATOR=${simulator} -DSCILAB_CLI=${PORTAVO_HOST_SCILAB_CLI}
                -DHELP_JAR_WITH=${PORTAVO_HELP_JAR_WITH} -DARCHIVE=${archive}
                -P ${PROJECT_SOURCE_DIR}/cmake/assemble_toolbox.cmake
        DEPENDS ${tree} ${generated}/DESCRIPTION ${generated}/etc/portavo.start ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/cmake/assemble_toolbox.cmake ${library} ${tbx_SIMULATOR}
        COMMENT "Toolbox portavo ${PROJECT_VERSION}: ${archive}"
        VERBATIM)
    add_custom_target(toolbox ALL DEPENDS ${archive})
    set(PORTAVO_TOOLBOX_ARCHIVE ${archive} PARENT_SCOPE)
    set(PORTAVO_TOOLBOX_STAGE ${stage}/portavo PARENT_SCOPE)
endfunction()
