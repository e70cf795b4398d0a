# The build's include check (src/includecheck.cmake) as a table: each case is a module's file
# with one include, and whether the check lets it through. The modules are a small tree of
# folders made here: top links mid PUBLIC and low PRIVATE (through mid), mid links low PUBLIC.
#   cmake -DCHECK=<src/includecheck.cmake> -DWORK=<folder> -P tst_includecheck.cmake
cmake_minimum_required(VERSION 3.25)

set(root ${WORK}/src)
file(REMOVE_RECURSE ${WORK})
foreach(module top mid low side)
    file(MAKE_DIRECTORY ${root}/${module})
endforeach()

# module | file | include | SEES | SHOWS | expected: "ok" or a piece of the message
set(cases
    "mid|mid.cpp|#include \"low/low.h\"|mid,low|mid,low|ok"
    "mid|mid.h|#include <low/low.h>|mid,low|mid,low|ok"
    "mid|mid.cpp|#include \"mid/other.h\"|mid,low|mid,low|ok"
    "mid|mid.cpp|#include \"other.h\"|mid,low|mid,low|ok"
    "mid|mid.cpp|#include <sys/stat.h>|mid,low|mid,low|ok"
    "mid|mid.cpp|#include <QtCore/QString>|mid,low|mid,low|ok"
    "mid|mid.cpp|#include \"ui_mainwindow.h\"|mid,low|mid,low|ok"
    "low|low.cpp|#include \"top/top.h\"|low|low|low/ includes top/ but sees only low"
    "low|low.h|  #  include <mid/mid.h>|low|low|low/ includes mid/ but sees only low"
    "mid|mid.cpp|#include \"side/side.h\"|mid,low|mid,low|mid/ includes side/ but sees only mid, low"
    "top|top.cpp|#include \"low/low.h\"|top,mid,low|top|ok"
    "top|top.h|#include \"low/low.h\"|top,mid,low|top|a header of top/ includes low/, which top links PRIVATE: the users of top/ see only top"
    "mid|mid.cpp|#include \"../top/top.h\"|mid,low|mid,low|a relative include (../top/top.h)"
    "mid|mid.cpp|#include \"./mid.h\"|mid,low|mid,low|a relative include (./mid.h)"
    "mid|mid.cpp|#include \"low/../top/top.h\"|mid,low|mid,low|a relative include (low/../top/top.h)"
)

set(failures 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 module)
    list(GET fields 1 name)
    list(GET fields 2 line)
    list(GET fields 3 sees)
    list(GET fields 4 shows)
    list(GET fields 5 expected)
    string(REPLACE "," ";" sees "${sees}")
    string(REPLACE "," ";" shows "${shows}")
    set(file ${root}/${module}/${name})
    # The include on line 3, so that the message's line number is checked too.
    file(WRITE ${file} "// a file of ${module}/\n\n${line}\n")
    file(REMOVE ${WORK}/stamp)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DMODULE=${module} -DROOT=${root} "-DSEES=${sees}"
                "-DSHOWS=${shows}" -DFILES=${file} -DSTAMP=${WORK}/stamp -P ${CHECK}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    file(REMOVE ${file})
    if(expected STREQUAL "ok")
        if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/stamp)
            message(NOTICE "FAIL ${module}/${name} with '${line}': refused, should pass:\n${out}")
            math(EXPR failures "${failures} + 1")
        endif()
    else()
        string(FIND "${out}" "src/${module}/${name}:3: ${expected}" at)
        if(result EQUAL 0 OR EXISTS ${WORK}/stamp OR at LESS 0)
            message(NOTICE "FAIL ${module}/${name} with '${line}': wanted "
                           "'src/${module}/${name}:3: ${expected}', got (${result}):\n${out}")
            math(EXPR failures "${failures} + 1")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
list(LENGTH cases count)
if(failures)
    message(FATAL_ERROR "${failures} of ${count} cases failed")
endif()
message(NOTICE "${count} cases passed")
