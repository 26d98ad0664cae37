# The Windows build with MinGW-w64 (cmake/toolchain-x86_64-w64-mingw32.cmake);
# scripts/build-windows.sh builds the target libraries it finds here.

# The module and every program carry the C and C++ runtimes and the thread
# library inside, so they import only Windows' own DLLs.
target_link_options(qv_build_options INTERFACE -static -static-libgcc -static-libstdc++)

# Debian's JUCE includes the system's zlib, libpng and libjpeg headers in place
# of its bundled copies; here they come from the target sysroot, static only.
find_path(QV_ZLIB_INCLUDE_DIR zlib.h)
find_library(QV_ZLIB_LIBRARY NAMES libz.a)
find_path(QV_PNG_INCLUDE_DIR png.h)
find_library(QV_PNG_LIBRARY NAMES libpng16.a libpng.a)
# JUCE's JPEG loader reads libjpeg's internal header too.
find_path(QV_JPEG_INCLUDE_DIR jpegint.h)
find_library(QV_JPEG_LIBRARY NAMES libjpeg.a)
foreach(found QV_ZLIB_INCLUDE_DIR QV_ZLIB_LIBRARY QV_PNG_INCLUDE_DIR QV_PNG_LIBRARY QV_JPEG_INCLUDE_DIR
        QV_JPEG_LIBRARY)
    mark_as_advanced(${found})
    if(NOT ${found})
        message(FATAL_ERROR "${found} not found for Windows: scripts/build-windows.sh builds the target libraries")
    endif()
endforeach()

target_include_directories(qv_juce_image_libraries SYSTEM INTERFACE
    ${CMAKE_CURRENT_LIST_DIR}/mingw
    ${QV_JPEG_INCLUDE_DIR}
    ${QV_PNG_INCLUDE_DIR}
    ${QV_ZLIB_INCLUDE_DIR})
target_link_libraries(qv_juce_image_libraries INTERFACE ${QV_PNG_LIBRARY} ${QV_JPEG_LIBRARY} ${QV_ZLIB_LIBRARY})
target_link_libraries(QuorVane PRIVATE qv_juce_image_libraries)

# The module ships without debugging information but keeps its symbol table:
# the crash logger names the functions of a backtrace from it.
target_link_options(QuorVane_VST3 PRIVATE $<$<NOT:$<CONFIG:Debug>>:LINKER:--strip-debug>)
