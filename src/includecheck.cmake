# Run at build time for one module: fails when a file of it includes a header that the module
# does not see, naming the rule it breaks. Every module's include root is src/, so the
# compiler would find any header; what a module may use is what it links:
#   - a source of the module sees its own headers and those of every module it links (PUBLIC
#     or PRIVATE), with what those show in turn (SEES);
#   - a header of the module is compiled by its users too, who see only what the module
#     links PUBLIC (SHOWS);
#   - a relative include ("../x.h", "printer/../app/x.h") goes round both and is refused.
# An include whose first folder is not a folder of src/ (a Qt or system header, a generated
# one such as ui_mainwindow.h) is not a module's and is not looked at here.
#   cmake -DMODULE=<module> -DROOT=<src> -DSEES=<m;m;...> -DSHOWS=<m;m;...>
#         -DFILES=<file;file;...> -DSTAMP=<file> -P includecheck.cmake
cmake_minimum_required(VERSION 3.25)
set(faults)
list(JOIN SEES ", " sees_text)
list(JOIN SHOWS ", " shows_text)
foreach(file IN LISTS FILES)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*[\">]")
    if(NOT includes)
        continue()
    endif()
    cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${ROOT} OUTPUT_VARIABLE shown)
    cmake_path(GET file EXTENSION LAST_ONLY extension)
    set(text)
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header
               "${line}")
        set(fault)
        if(header MATCHES "^\\.\\.?/" OR header MATCHES "/\\.\\.?/")
            set(fault "a relative include (${header}): name the header as <module>/<name>.h")
        elseif(header MATCHES "^([^/]+)/")
            set(used ${CMAKE_MATCH_1})
            if(NOT IS_DIRECTORY ${ROOT}/${used})
                # not a module's header
            elseif(NOT used IN_LIST SEES)
                set(fault "${MODULE}/ includes ${used}/ but sees only ${sees_text}")
            elseif(extension STREQUAL ".h" AND NOT used IN_LIST SHOWS)
                string(CONCAT fault "a header of ${MODULE}/ includes ${used}/, which ${MODULE} "
                       "links PRIVATE: the users of ${MODULE}/ see only ${shows_text}")
            endif()
        endif()
        if(fault)
            # file:line: as a compiler says it, so that an editor goes to the line.
            if(NOT text)
                file(READ ${file} text)
            endif()
            string(FIND "${text}" "${line}" at)
            string(SUBSTRING "${text}" 0 ${at} before)
            string(REGEX MATCHALL "\n" breaks "${before}")
            list(LENGTH breaks number)
            math(EXPR number "${number} + 1")
            list(APPEND faults "src/${shown}:${number}: ${fault}")
        endif()
    endforeach()
endforeach()
if(faults)
    # One line each, unwrapped, then the failure.
    foreach(fault IN LISTS faults)
        message(NOTICE "${fault}")
    endforeach()
    message(FATAL_ERROR "the includes of ${MODULE}/ break the layers of src/CMakeLists.txt")
endif()
file(WRITE ${STAMP} "")
