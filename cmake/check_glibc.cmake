# Warns, in one line (no CMake warning block with its call stack: the demo
# shows it), when a Linux module needs a newer C library than CEILING (Debian 12's):
# a module built on Debian 13 needs GLIBC_2.38 and does not load in the
# Scilab of Debian 12. Included by cmake/assemble_toolbox.cmake when it packs
# an archive, or run as cmake -P, with:
#   LIBRARY  the module   OBJDUMP  objdump   GLIBC_CEILING  e.g. 2.36
if(LIBRARY MATCHES "\\.so$" AND OBJDUMP)
    execute_process(COMMAND ${OBJDUMP} -T ${LIBRARY} RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_QUIET)
    string(REGEX MATCHALL "GLIBC_[0-9][0-9.]*[0-9]" versions "${symbols}")
    set(newest "")
    foreach(version IN LISTS versions)
        string(REPLACE "GLIBC_" "" version ${version})
        if(newest STREQUAL "" OR version VERSION_GREATER newest)
            set(newest ${version})
        endif()
    endforeach()
    if(NOT status EQUAL 0)
        message(NOTICE "warning: ${OBJDUMP} could not read ${LIBRARY}: which C library it needs is not known")
    elseif(newest VERSION_GREATER GLIBC_CEILING)
        get_filename_component(name ${LIBRARY} NAME)
        message(NOTICE "warning: ${name} needs the C library ${newest} (GLIBC_${newest}), newer than Debian 12's "
            "${GLIBC_CEILING}: the archive made from it does not load in Scilab on Debian 12 "
            "(\"version `GLIBC_${newest}' not found\"). Build on Debian 12 for an archive that serves "
            "Scilab 6.1.1 (Debian 12) and 2024.1 (Debian 13) alike.")
    endif()
endif()
