# The `kernel` target. Each directory adds its own sources to it.

add_executable(kernel)
target_include_directories(kernel PRIVATE include)

# -mgeneral-regs-only matters most: stray x87 or SSE code would not trap, it would silently
# corrupt the registers of a user program.
target_compile_options(kernel PRIVATE
    -m32 -march=i686 -mgeneral-regs-only -mpreferred-stack-boundary=2
    -ffreestanding -fno-builtin -fno-pie -fno-stack-protector -fcf-protection=none
    -fno-strict-aliasing -fno-omit-frame-pointer -fno-asynchronous-unwind-tables
    -fno-ipa-icf
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)

target_link_options(kernel PRIVATE -m32 -static -no-pie -nostdlib)
target_link_libraries(kernel PRIVATE gcc)

set(BUILD_RECORD ${CMAKE_BINARY_DIR}/build_record.cpp)
add_custom_target(build_record
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=kernel/build_record.cpp.in -DOUTPUT=${BUILD_RECORD}
            -DVERSION=${PROJECT_VERSION} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
            -P cmake/build_record.cmake
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    BYPRODUCTS ${BUILD_RECORD}
    COMMENT "Recording the commit")
target_sources(kernel PRIVATE ${BUILD_RECORD})
