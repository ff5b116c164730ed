# The `kernel` target. Each directory adds its own sources to it.

add_executable(kernel)
target_include_directories(kernel PRIVATE include)

# -mgeneral-regs-only matters most: stray x87 or SSE code would not trap, it would silently
# corrupt the registers of a user program.
target_compile_options(kernel PRIVATE
    -m32 -march=i686 -mgeneral-regs-only -mpreferred-stack-boundary=2
    -ffreestanding -fno-builtin -fno-pie -fno-stack-protector -fcf-protection=none
    -fno-strict-aliasing -fno-omit-frame-pointer -fno-asynchronous-unwind-tables
    -fno-ipa-icf -fno-reorder-blocks-and-partition
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)

option(KERNEL_GCOV "Count coverage, to be read out through the diagnostic system call")
option(KERNEL_UBSAN "Trap on undefined behaviour")
target_compile_definitions(kernel PRIVATE KERNEL_GCOV=$<BOOL:${KERNEL_GCOV}>
                           KERNEL_UBSAN=$<BOOL:${KERNEL_UBSAN}>)
target_compile_options(kernel PRIVATE
    $<$<BOOL:${KERNEL_GCOV}>:-fprofile-arcs -ftest-coverage>
    $<$<BOOL:${KERNEL_UBSAN}>:-fsanitize=undefined -fsanitize-undefined-trap-on-error>)

# Like target_sources(), for code whose size matters more than its speed.
function(cold_sources)
    target_sources(kernel PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY kernel PROPERTIES
                                COMPILE_OPTIONS $<$<CONFIG:Release>:-Os>)
endfunction()

# The linker's output keeps the debug information, for gdb. Boot loaders get build/zomek.
set(LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/kernel/arch/i386/kernel.ld)
set_target_properties(kernel PROPERTIES OUTPUT_NAME zomek.debug LINK_DEPENDS ${LINKER_SCRIPT})
target_link_options(kernel PRIVATE -m32 -static -no-pie -nostdlib -T${LINKER_SCRIPT}
                    LINKER:--build-id=none,--no-warn-rwx-segments)
target_link_libraries(kernel PRIVATE gcc)

set(KERNEL_IMAGE ${CMAKE_BINARY_DIR}/zomek)
add_custom_command(OUTPUT ${KERNEL_IMAGE}
    COMMAND ${PYTHON} scripts/make_image.py $<TARGET_FILE:kernel> ${KERNEL_IMAGE}
    DEPENDS kernel scripts/make_image.py
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Making the bootable image")
add_custom_target(kernel_image ALL DEPENDS ${KERNEL_IMAGE})

set(BUILD_RECORD ${CMAKE_BINARY_DIR}/build_record.cpp)
add_custom_target(build_record
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=kernel/build_record.cpp.in -DOUTPUT=${BUILD_RECORD}
            -DVERSION=${PROJECT_VERSION} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
            -P cmake/build_record.cmake
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    BYPRODUCTS ${BUILD_RECORD}
    COMMENT "Recording the commit")
target_sources(kernel PRIVATE ${BUILD_RECORD})
