# Fails when a text of the sources has no finished translation: each .ts is copied, the sources are read
# into the copy as zorivurid_update_translations would, and the copy must hold no unfinished entry.
# cmake -DLUPDATE=<lupdate> -DSOURCES=<src folder> -DTS_FILES=<a;b> -DWORK=<scratch folder> -P this file
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failed FALSE)
foreach(ts IN LISTS TS_FILES)
    get_filename_component(name ${ts} NAME)
    set(copy ${WORK}/${name})
    file(COPY_FILE ${ts} ${copy})
    execute_process(
        COMMAND ${LUPDATE} -locations none -no-obsolete -source-language ru_RU -target-language en_US
                ${SOURCES} -ts ${copy}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(SEND_ERROR "lupdate failed on ${name}:\n${out}\n${err}")
        set(failed TRUE)
        continue()
    endif()
    # lupdate's complaints about the sources (tr() outside a Q_OBJECT class and the like).
    string(REGEX MATCHALL "[^\n]*(Cannot invoke tr|Discarding unconsumed)[^\n]*" problems "${out}\n${err}")
    if(problems)
        string(REPLACE ";" "\n" problems "${problems}")
        message(SEND_ERROR "${name}: lupdate cannot read every text:\n${problems}")
        set(failed TRUE)
    endif()
    file(READ ${copy} text)
    # One message: <source>…</source> followed by an unfinished translation.
    string(REGEX MATCHALL "<source>[^<]*</source>[^<]*(<comment>[^<]*</comment>[^<]*)?<translation type=\"unfinished\""
           unfinished "${text}")
    list(LENGTH unfinished count)
    if(count GREATER 0)
        set(list "")
        foreach(entry IN LISTS unfinished)
            string(REGEX REPLACE "<source>([^<]*)</source>.*" "\\1" source "${entry}")
            string(APPEND list "  ${source}\n")
        endforeach()
        message(SEND_ERROR "${name}: ${count} text(s) without a finished translation "
                           "(run the target zorivurid_update_translations and translate them):\n${list}")
        set(failed TRUE)
    else()
        message(STATUS "${name}: every text is translated")
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "The translations are not complete")
endif()
