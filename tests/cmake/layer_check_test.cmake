# The layer check passes on a tree that keeps its rules and fails on one with a planted
# back-include, a client-library include outside the data-access folder, or an include of our own
# header that does not name its tree.
#   CHECK: path of check_layers.cmake;  WORK: a scratch folder
set(rules "db=lib/sql/,lib/cache/|sql=lib/cache/|*!db=<mysql")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/lib/db/conn.h" "#pragma once\n#include <string>\n#include <mysql.h>\n")
file(WRITE "${WORK}/lib/sql/runner.h" "#pragma once\n#include \"lib/db/conn.h\"\n")
file(WRITE "${WORK}/lib/cache/session.h" "#pragma once\n#include \"lib/sql/runner.h\"\n")
function(run_check expect_ok what)
    execute_process(COMMAND ${CMAKE_COMMAND} -DINCLUDE_ROOT=${WORK} -DSOURCE_DIR=${WORK}/lib
                            "-DRULES=${rules}" -P ${CHECK}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(expect_ok AND NOT rc EQUAL 0)
        message(FATAL_ERROR "${what}: the check failed on a clean tree: ${err}")
    elseif(NOT expect_ok AND rc EQUAL 0)
        message(FATAL_ERROR "${what}: the check passed")
    endif()
endfunction()
run_check(TRUE "clean tree")
# A header of the same folder name in another tree is another header: "app/cache/..." is allowed.
file(WRITE "${WORK}/app/cache/other.h" "#pragma once\n")
file(APPEND "${WORK}/lib/sql/runner.h" "#include \"app/cache/other.h\"\n")
run_check(TRUE "include of a same-named folder of another tree")
file(APPEND "${WORK}/lib/sql/runner.h" "#include \"lib/cache/session.h\"\n")
run_check(FALSE "sql including cache")
file(WRITE "${WORK}/lib/sql/runner.h" "#pragma once\n#include <mysql.h>\n")
run_check(FALSE "client library outside db")
# An include that the compiler would find beside the file or inside the tree, but that does not
# name its tree, fails.
file(WRITE "${WORK}/lib/sql/runner.h" "#pragma once\n#include \"db/conn.h\"\n")
run_check(FALSE "include without its tree")
file(WRITE "${WORK}/lib/sql/runner.h" "#pragma once\n#include \"splitter.h\"\n")
file(WRITE "${WORK}/lib/sql/splitter.h" "#pragma once\n")
run_check(FALSE "include of a header beside the file without its tree")
# A generated file that lives in neither tree is not ours to prefix.
file(WRITE "${WORK}/lib/sql/runner.h" "#pragma once\n#include \"generated_table.inc\"\n")
run_check(TRUE "generated include")
file(REMOVE_RECURSE "${WORK}")
