# Assembles the portavo toolbox and packs it; run by the target `toolbox`
# (cmake/PortavoToolbox.cmake) as cmake -P with:
#   SOURCE     toolbox/ of the sources          GENERATED  DESCRIPTION and etc/portavo.start made from it
#   STAGE      where the toolbox folder goes    LICENSE    the project's licence
#   LIBRARY    the module's library             SIMULATOR  portavo-sim, or empty
#   SCILAB_CLI compiles the macros              HELP_JAR   the help jar, or empty: none
#   OBJDUMP, GLIBC_CEILING  for the warning of a Linux module that needs a newer C library than Debian 12's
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

# The macros' library: portavolib, compiled beside the .sci files. Scilab
# never reads the terminal the build was typed in: one that does is an
# interactive session, which in Scilab 2024 checks whether an ordinary user
# may write into SCI/.atoms, fails, and with -quit exits with that caught
# error's status (999).
execute_process(COMMAND ${SCILAB_CLI} -nb -nouserstartup -noatomsautoload -quit
                        -e "genlib('portavolib', '${tbx}/macros', %t); exit(0);"
                INPUT_FILE /dev/null
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS ${tbx}/macros/lib)
    message(FATAL_ERROR "The toolbox's macros did not compile:\n${output}")
endif()

# The help jar, for the help browser (built by cmake/build_help_jar.cmake).
if(HELP_JAR)
    if(NOT EXISTS ${HELP_JAR})
        message(FATAL_ERROR "No help jar at ${HELP_JAR}")
    endif()
    configure_file(${HELP_JAR} ${tbx}/jar/scilab_en_US_help.jar COPYONLY)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/check_glibc.cmake)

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
