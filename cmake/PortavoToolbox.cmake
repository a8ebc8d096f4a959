# The portavo toolbox for ATOMS: the tree of toolbox/ assembled into
# <build>/toolbox/portavo with the module's library, and packed as
# <build>/portavo_<version>_<platform>.bin.tar.gz (Linux) or .zip (Windows).
#
#   portavo_toolbox(<library target> <platform> <tar.gz|zip> [SIMULATOR <target>])
#
# The start file names the library and loads the commands of
# PORTAVO_COMMANDS, which DESCRIPTION lists. The macros are compiled with the
# host's scilab-cli. Every archive carries the help jar, for the help browser
# of the desktop Scilab: PORTAVO_HELP_JAR_FILE, a jar built already (the
# Windows build takes the Linux build's: it is the same for every platform),
# or else the one built here from the help pages with the full Scilab
# (scilab-adv-cli, with Java). Without either the configuration stops, unless
# -DPORTAVO_HELP_JAR=OFF asks for archives without help in the help browser.

find_program(PORTAVO_HOST_SCILAB_CLI NAMES scilab-cli NO_CMAKE_FIND_ROOT_PATH)
option(PORTAVO_HELP_JAR "Put the help jar, for the help browser, in the toolbox" ON)
set(PORTAVO_HELP_JAR_FILE "" CACHE FILEPATH "A help jar built already (the Linux build's), put in the toolbox as it is")
# The newest C library that the Linux module may need to load in every Scilab
# it is made for: Debian 12's, under Scilab 6.1.1.
set(PORTAVO_GLIBC_CEILING 2.36 CACHE STRING "The newest C library that the module may need (Debian 12's)")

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

    # The help jar: built once from the help pages, not at every packing.
    set(jar "")
    file(GLOB help_pages CONFIGURE_DEPENDS ${source}/help/en_US/*)
    if(NOT PORTAVO_HELP_JAR)
        message(STATUS "The toolbox has no help jar (PORTAVO_HELP_JAR=OFF): the help browser will not show its pages")
    elseif(PORTAVO_HELP_JAR_FILE)
        set(jar ${PORTAVO_HELP_JAR_FILE})
        message(STATUS "The toolbox's help jar: ${jar}")
    else()
        find_program(PORTAVO_SCILAB_ADV_CLI NAMES scilab-adv-cli NO_CMAKE_FIND_ROOT_PATH)
        if(NOT PORTAVO_SCILAB_ADV_CLI)
            message(FATAL_ERROR "The toolbox's help jar, for the help browser of the desktop Scilab, is built "
                "with the full Scilab (scilab-adv-cli, with Java), which is not installed. Install it "
                "(./scripts/install-deps.sh --demo, or as root: apt-get install --no-install-recommends scilab), "
                "or configure with -DPORTAVO_HELP_JAR=OFF for archives whose pages the help browser does not show.")
        endif()
        set(jar ${CMAKE_CURRENT_BINARY_DIR}/help-jar/scilab_en_US_help.jar)
        add_custom_command(OUTPUT ${jar}
            COMMAND ${CMAKE_COMMAND} -DPAGES=${source}/help/en_US -DSCILAB=${PORTAVO_SCILAB_ADV_CLI} -DJAR=${jar}
                    -P ${PROJECT_SOURCE_DIR}/cmake/build_help_jar.cmake
            DEPENDS ${help_pages} ${PROJECT_SOURCE_DIR}/cmake/build_help_jar.cmake
            COMMENT "The toolbox's help jar: ${jar}"
            VERBATIM)
        add_custom_target(help_jar DEPENDS ${jar})
        message(STATUS "The toolbox's help jar is built with ${PORTAVO_SCILAB_ADV_CLI}")
    endif()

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
                -DHELP_JAR=${jar} -DOBJDUMP=${CMAKE_OBJDUMP} -DGLIBC_CEILING=${PORTAVO_GLIBC_CEILING}
                -DARCHIVE=${archive}
                -P ${PROJECT_SOURCE_DIR}/cmake/assemble_toolbox.cmake
        DEPENDS ${tree} ${generated}/DESCRIPTION ${generated}/etc/portavo.start ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/cmake/assemble_toolbox.cmake ${PROJECT_SOURCE_DIR}/cmake/check_glibc.cmake
                ${library} ${tbx_SIMULATOR} ${jar}
        COMMENT "Toolbox portavo ${PROJECT_VERSION}: ${archive}"
        VERBATIM)
    add_custom_target(toolbox ALL DEPENDS ${archive})
    set(PORTAVO_TOOLBOX_ARCHIVE ${archive} PARENT_SCOPE)
    set(PORTAVO_TOOLBOX_STAGE ${stage}/portavo PARENT_SCOPE)
    set(PORTAVO_TOOLBOX_HELP_JAR "${jar}" PARENT_SCOPE)
endfunction()
