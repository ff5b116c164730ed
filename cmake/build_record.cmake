# Run at every build: writes OUTPUT from TEMPLATE, but touches it only when the commit changed.

function(git result)
    execute_process(COMMAND git ${ARGN} OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

git(COMMIT log -1 --abbrev=8 "--format=%h %ci")
git(changes status --porcelain --untracked-files=no)
git(tags tag --points-at HEAD)

if(NOT COMMIT)
    set(COMMIT "unknown")
endif()
if(changes)
    string(PREPEND COMMIT "dirty:")
endif()
if(tags)
    string(REGEX REPLACE "[\n\"]" " " tags "${tags}")
    string(APPEND COMMIT " tags:${tags}")
endif()
string(SUBSTRING "${COMMIT}" 0 159 COMMIT)

configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
