# Builds the toolbox's help jar, for the help browser of the desktop Scilab,
# from its help pages; run by the toolbox's build (cmake/PortavoToolbox.cmake)
# as cmake -P with:
#   PAGES   the help pages (toolbox/help/en_US)
#   SCILAB  the full Scilab's scilab-adv-cli, with Java (no display needed)
#   JAR     the jar to write (scilab_en_US_help.jar)
# The jar is built in a copy of the pages, so that what tbx_build_help leaves
# beside them stays out of the sources and of the toolbox. The JVM keeps no
# performance data file in /tmp, which it leaves there when it crashes at exit.
get_filename_component(work ${JAR} DIRECTORY)
set(scratch ${work}/build)
file(REMOVE_RECURSE ${scratch})
file(COPY ${PAGES}/ DESTINATION ${scratch}/help/en_US)
file(MAKE_DIRECTORY ${scratch}/home)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SCI_DISABLE_TK=1 SCI_JAVA_ENABLE_HEADLESS=1 JAVA_TOOL_OPTIONS=-XX:-UsePerfData
                        ${SCILAB} -nb -noatomsautoload -nouserstartup -scihome ${scratch}/home -quit
                        -e "tbx_build_help('portavo', '${scratch}/help/en_US'); exit(0);"
                INPUT_FILE /dev/null
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(built ${scratch}/jar/scilab_en_US_help.jar)
if(NOT status EQUAL 0 OR NOT EXISTS ${built})
    message(FATAL_ERROR "The toolbox's help jar was not built (${SCILAB}, status ${status}):\n${output}")
endif()
file(COPY ${built} DESTINATION ${work})
file(REMOVE_RECURSE ${scratch})
