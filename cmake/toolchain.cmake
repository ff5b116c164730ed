# The toolchain for user programs: the host's compiler, aimed at Debian's i386 musl.

set(SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
set(TOOLCHAIN_STAMP ${SYSROOT}/unpacked)
set(ZOMEK_CC ${CMAKE_BINARY_DIR}/bin/zomek-cc)

add_custom_command(OUTPUT ${TOOLCHAIN_STAMP}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch binary ${SYSROOT} musl-dev linux-libc-dev
    COMMAND touch ${TOOLCHAIN_STAMP}
    COMMENT "Unpacking musl for i386")
add_custom_target(toolchain DEPENDS ${TOOLCHAIN_STAMP})

execute_process(COMMAND ${CMAKE_C_COMPILER} -m32 -print-libgcc-file-name OUTPUT_VARIABLE libgcc)
get_filename_component(GCC_LIB_DIR ${libgcc} DIRECTORY)

function(compiler_driver name COMPILER LANGUAGE_OPTIONS)
    configure_file(user/zomek-cc.in ${CMAKE_BINARY_DIR}/bin/${name} @ONLY)
endfunction()

compiler_driver(zomek-cc ${CMAKE_C_COMPILER} "")
compiler_driver(zomek-c++ ${CMAKE_CXX_COMPILER} "-fno-exceptions -fno-rtti -fno-threadsafe-statics")

# user_program(OUTPUT SOURCES files... [OPTIONS compiler-options...])
function(user_program output)
    cmake_parse_arguments(arg "" "" "SOURCES;OPTIONS" ${ARGN})
    get_filename_component(name ${output} NAME)
    get_filename_component(directory ${output} DIRECTORY)
    file(MAKE_DIRECTORY ${directory})

    foreach(source ${arg_SOURCES})
        get_filename_component(stem ${source} NAME_WE)
        set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}.${stem}.o)
        add_custom_command(OUTPUT ${object}
            COMMAND ${ZOMEK_CC} -O2 -Wall -Wextra -Werror -D_GNU_SOURCE ${arg_OPTIONS}
                    -MD -MF ${object}.d -c ${source} -o ${object}
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
            DEPENDS ${source} ${TOOLCHAIN_STAMP} ${ZOMEK_CC} toolchain
            DEPFILE ${object}.d)
        list(APPEND objects ${object})
    endforeach()

    add_custom_command(OUTPUT ${output}
        COMMAND ${ZOMEK_CC} -s ${arg_OPTIONS} ${objects} -o ${output}
        DEPENDS ${objects})
endfunction()
