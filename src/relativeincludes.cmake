# Run at build time for one module: fails when a file of it includes a header by a relative
# path ("../x.h"), which would reach past the include folders that keep the layers.
#   cmake -DFILES=<file;file;...> -DSTAMP=<file> -P relativeincludes.cmake
foreach(file IN LISTS FILES)
    file(STRINGS ${file} relative REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\.?/")
    if(relative)
        message(FATAL_ERROR "${file}: a relative include (${relative}); "
                            "name the header as <module>/<name>.h")
    endif()
endforeach()
file(TOUCH ${STAMP})
