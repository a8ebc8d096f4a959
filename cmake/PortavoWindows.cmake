# The Windows build of portavo: the Scilab routines declared by the project
# (host/scilab_routines.h) and import libraries for the Scilab DLLs that
# hold them.
#
# On Windows those routines live in api_scilab.dll, ast.dll,
# output_stream.dll and core.dll; the blocks' Coserror in scicos.dll. The import libraries are made with dlltool from the
# project's own lists of routines, host/windows/<dll>.def, so nothing of a
# Scilab installation is needed to build portavo.dll.
#
# Defines Scilab::Scilab (the four import libraries),
# portavo_static_runtime(target) and portavo_windows_module(target).
#   PORTAVO_SCILAB_HEADERS  Scilab's headers, optional: with them the tests
#                           check the project's declarations against Scilab's.

add_compile_definitions(PORTAVO_OWN_SCILAB_DECLARATIONS)
set(Scilab_INCLUDE_DIR "")
find_path(PORTAVO_SCILAB_HEADERS NAMES addfunction.h api_scilab.h
    PATHS /usr/include/scilab /usr/local/include/scilab
    NO_CMAKE_FIND_ROOT_PATH)

if(NOT CMAKE_DLLTOOL)
    find_program(CMAKE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
endif()

set(PORTAVO_SCILAB_DLLS api_scilab ast output_stream core scicos)
set(portavo_import_dir ${CMAKE_BINARY_DIR}/scilab-imports)
set(portavo_import_libraries)
foreach(dll ${PORTAVO_SCILAB_DLLS})
    set(def ${CMAKE_SOURCE_DIR}/host/windows/${dll}.def)
    set(library ${portavo_import_dir}/lib${dll}.dll.a)
    # dlltool leaves two empty temporary files behind in TMPDIR at each run
    # (--temp-prefix does not cover them): it gets a folder of its own here.
    set(scratch ${portavo_import_dir}/${dll}.tmp)
    add_custom_command(OUTPUT ${library}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${scratch}
        COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${scratch}
                ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${dll}.dll --output-lib ${library}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${scratch}
        DEPENDS ${def}
        COMMENT "Import library for ${dll}.dll")
    list(APPEND portavo_import_libraries ${library})
endforeach()
add_custom_target(scilab_import_libraries DEPENDS ${portavo_import_libraries})

add_library(portavo_scilab_imports INTERFACE)
target_link_libraries(portavo_scilab_imports INTERFACE ${portavo_import_libraries})
add_dependencies(portavo_scilab_imports scilab_import_libraries)
add_library(Scilab::Scilab ALIAS portavo_scilab_imports)

# Output folder of the DLLs and programs, so that a program finds the DLLs
# that it loads beside itself.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The compiler's own runtime goes into every DLL and program, so that they
# need only the system's DLLs and Scilab's.
function(portavo_static_runtime target)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static)
endfunction()

# portavo.dll: named as Scilab's addinter is told, without the "lib" prefix,
# and with a loader that finds the DLL in its own folder wherever it is.
function(portavo_windows_module target)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" OUTPUT_NAME portavo)
    add_dependencies(${target} scilab_import_libraries)
    portavo_static_runtime(${target})
    file(GENERATE OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/loader.sce CONTENT
"// Loads the portavo serial port commands into this Scilab session.
// exec() this file from the folder that holds it and portavo.dll.
portavo_folder = get_absolute_file_path(\"loader.sce\");
addinter(portavo_folder + \"portavo.dll\", \"portavo\", [${PORTAVO_COMMANDS}]);
// The computational functions of its Xcos blocks, linked quietly (the line above said \"Link done.\").
portavo_verbose = ilib_verbose(); ilib_verbose(0);
link(portavo_folder + \"portavo.dll\", [${PORTAVO_BLOCKS}], \"c\");
ilib_verbose(portavo_verbose); clear portavo_verbose;
clear portavo_folder;
")
endfunction()
