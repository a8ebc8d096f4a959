# Assembles the portavo toolbox and packs it; run by the target `toolbox`
# (cmake/PortavoToolbox.cmake) as cmake -P with:
#   SOURCE     toolbox/ of the sources          GENERATED  DESCRIPTION and etc/portavo.start made from it
#   STAGE      where the toolbox folder goes    LICENSE    the project's licence
#   LIBRARY    the module's library             SIMULATOR  portavo-sim, or empty
#   SCILAB_CLI compiles the macros              HELP_JAR_WITH  scilab-adv-cli, or empty: no help jar
#   ARCHIVE    the .tar.gz or .zip to write
set(tbx ${STAGE}/portavo)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${tbx})

# The tree as it is in the sources, less its templates and its link to the
# licence, and what was made from them.
file(COPY ${SOURCE}/ DESTINATION ${tbx} PATTERN "*.in" EXCLUDE PATTERN "license.txt" EXCLUDE)
file(COPY ${GENERATED}/DESCRIPTION DESTINATION ${tbx})
file(COPY ${GENERATED}/etc/portavo.start DESTINATION ${tbx}/etc)
configure_file(${LICENSE} ${tbx}/license.txt COPYONLY)
file(COPY ${LIBRARY} DESTINATION ${tbx}/sci_gateway/cpp)
if(SIMULATOR)
    file(COPY ${SIMULATOR} DESTINATION ${tbx}/bin)
endif()

# The macros' library: portavolib, compiled beside the .sci files.
execute_process(COMMAND ${SCILAB_CLI} -nb -nouserstartup -noatomsautoload -quit
                        -e "genlib('portavolib', '${tbx}/macros', %t); exit(0);"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS ${tbx}/macros/lib)
    message(FATAL_ERROR "The toolbox's macros did not compile:\n${output}")
endif()

# The help jar, for the help browser, built in a copy of the pages so that
# what the build leaves there stays out of the toolbox.
if(HELP_JAR_WITH)
    set(scratch ${STAGE}/help-jar)
    file(COPY ${tbx}/help/en_US DESTINATION ${scratch}/help)
    file(MAKE_DIRECTORY ${scratch}/home)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SCI_DISABLE_TK=1 SCI_JAVA_ENABLE_HEADLESS=1
                            ${HELP_JAR_WITH} -nb -noatomsautoload -nouserstartup -scihome ${scratch}/home -quit
                            -e "tbx_build_help('portavo', '${scratch}/help/en_US'); exit(0);"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    file(GLOB jars ${scratch}/jar/*.jar)
    if(NOT status EQUAL 0 OR NOT jars)
        message(FATAL_ERROR "The toolbox's help jar was not built:\n${output}")
    endif()
    file(COPY ${scratch}/jar DESTINATION ${tbx})
    file(REMOVE_RECURSE ${scratch})
endif()

# One top-level folder, portavo/, as ATOMS wants it.
if(ARCHIVE MATCHES "\\.zip$")
    set(mode cf)
    set(format --format=zip)
else()
    set(mode czf)
    set(format --format=gnutar)
endif()
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${mode} ${ARCHIVE} ${format} portavo
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "The toolbox archive ${ARCHIVE} was not written")
endif()
