# Fails when a source file includes a header of a folder that its folder must not use, or names
# one of our own headers without its tree.
#   INCLUDE_ROOT: the folder our own includes are written from (src): "core/cache/session.h"
#   SOURCE_DIR:   the tree to check (src/core, src/ui or src/cli)
#   RULES: entries "folder=prefix,prefix,...": files under SOURCE_DIR/folder must not include a
#          header whose include text starts with one of the prefixes ("core/cache/", "<mysql").
#          The folder "*" applies to every file of the tree; "*!folder" to every file outside folder.
# A quoted include must name its header from INCLUDE_ROOT: one that is found only beside the file
# or inside SOURCE_DIR ("cache/session.h" instead of "core/cache/session.h") fails the check, so
# that every include says which tree it means.
string(REPLACE "|" ";" RULES "${RULES}")
file(GLOB_RECURSE all_files "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")

foreach(f IN LISTS all_files)
    get_filename_component(dir "${f}" DIRECTORY)
    file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX MATCH "\"([^\"]*)\"" quoted "${line}")
        set(name "${CMAKE_MATCH_1}")
        if(EXISTS "${INCLUDE_ROOT}/${name}")
            continue()
        endif()
        if(EXISTS "${dir}/${name}" OR EXISTS "${SOURCE_DIR}/${name}")
            file(RELATIVE_PATH rel "${INCLUDE_ROOT}" "${f}")
            message(FATAL_ERROR "Include without its tree: ${rel} includes \"${name}\" "
                                "(write it from ${INCLUDE_ROOT})")
        endif()
    endforeach()
endforeach()

foreach(rule IN LISTS RULES)
    string(REPLACE "=" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(GET parts 1 prefixes)
    string(REPLACE "," ";" prefixes "${prefixes}")
    if(folder STREQUAL "*")
        set(files "${all_files}")
    elseif(folder MATCHES "^\\*!(.*)$")
        set(files "${all_files}")
        list(FILTER files EXCLUDE REGEX "^${SOURCE_DIR}/${CMAKE_MATCH_1}/")
    else()
        file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    endif()
    foreach(f IN LISTS files)
        file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" target "${line}")
            foreach(prefix IN LISTS prefixes)
                string(SUBSTRING "${prefix}" 0 1 first)
                if(first STREQUAL "<")
                    set(text "${target}")
                elseif(target MATCHES "^\"")
                    string(SUBSTRING "${target}" 1 -1 text)
                else()
                    continue()
                endif()
                string(FIND "${text}" "${prefix}" at)
                if(at EQUAL 0)
                    file(RELATIVE_PATH rel "${INCLUDE_ROOT}" "${f}")
                    message(FATAL_ERROR "Layer rule broken: ${rel} includes ${target} "
                                        "(${folder} must not use ${prefix})")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()
