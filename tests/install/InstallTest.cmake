# Run by CTest with BUILD_DIR, WORK_DIR, EXAMPLES_DIR, GENERATOR, CXX and CXX_FLAGS set.
set(prefix ${WORK_DIR}/prefix)
# A device of the built-in plant by its CIP path text, which names no workstation.
set(device "SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0")

# Runs a command; fails the test unless it exits 0 and its output holds `expect`.
function(step name expect)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${name}: exit ${status}\n${out}\n${err}")
    endif()
    if(NOT expect STREQUAL "" AND NOT out MATCHES "${expect}")
        message(FATAL_ERROR "${name}: no \"${expect}\" in\n${out}\n${err}")
    endif()
    message(STATUS "${name}: ok")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
step("install" "" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

step("configure with find_package" ""
    ${CMAKE_COMMAND} -S ${EXAMPLES_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
step("build list_tree" "" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer --target list_tree)
step("run list_tree" "10\\.10\\.0\\.5  Line 1 Ethernet Bridge" ${WORK_DIR}/consumer/list_tree)

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
    # The flags pkg-config gives are all a program needs: the language standard to compile
    # the headers, and a run path to find the library when it runs.
    set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs veskwrapper
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags} ${CXX_FLAGS}")
    step("build read_identity with pkg-config" ""
        ${CXX} ${EXAMPLES_DIR}/read_identity.cpp ${flags} -o ${WORK_DIR}/read_identity)
    step("run read_identity" "DisplayName +\"TV EB-200 Ethernet Bridge\"" ${CMAKE_COMMAND} -E env
        --unset=LD_LIBRARY_PATH ${WORK_DIR}/read_identity ${device})
else()
    message(STATUS "pkg-config not found: its part is skipped")
endif()

step("run the installed vesk" "Line 1 Ethernet Bridge" ${prefix}/bin/vesk inventory)

# vesk's man page and bash completion, and the library's reference where the build made it.
set(installed_texts "share/man/man1/vesk.1=.SH SUBCOMMANDS"
    "share/bash-completion/completions/vesk=complete -F _vesk vesk")
if(EXISTS ${BUILD_DIR}/docs/reference/html/index.html)
    list(APPEND installed_texts "share/doc/veskwrapper/html/classVeskWrapper_1_1BrowseProvider.html=GetChildren")
endif()
foreach(entry IN LISTS installed_texts)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 expect)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
    file(READ ${prefix}/${file} text)
    string(FIND "${text}" "${expect}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${file}: no \"${expect}\"")
    endif()
    message(STATUS "installed ${file}: ok")
endforeach()
