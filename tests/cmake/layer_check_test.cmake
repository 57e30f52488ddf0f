# The layer check passes on a tree that keeps its rules and fails on one with a planted
# back-include or a client-library include outside the data-access folder.
#   CHECK: path of check_layers.cmake;  WORK: a scratch folder
set(rules "db=sql/,cache/|sql=cache/|*!db=<mysql")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/db/conn.h" "#pragma once\n#include <string>\n#include <mysql.h>\n")
file(WRITE "${WORK}/sql/runner.h" "#pragma once\n#include \"db/conn.h\"\n")
file(WRITE "${WORK}/cache/session.h" "#pragma once\n#include \"sql/runner.h\"\n")
function(run_check expect_ok what)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} "-DRULES=${rules}" -P ${CHECK}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(expect_ok AND NOT rc EQUAL 0)
        message(FATAL_ERROR "${what}: the check failed on a clean tree: ${err}")
    elseif(NOT expect_ok AND rc EQUAL 0)
        message(FATAL_ERROR "${what}: the check passed")
    endif()
endfunction()
run_check(TRUE "clean tree")
# A header of that name outside the tree (the engine's, seen from the UI tree) does not count.
file(APPEND "${WORK}/sql/runner.h" "#include \"cache/elsewhere.h\"\n")
run_check(TRUE "include of a header outside the tree")
file(APPEND "${WORK}/sql/runner.h" "#include \"cache/session.h\"\n")
run_check(FALSE "sql including cache")
file(WRITE "${WORK}/sql/runner.h" "#pragma once\n#include <mysql.h>\n")
run_check(FALSE "client library outside db")
file(REMOVE_RECURSE "${WORK}")
