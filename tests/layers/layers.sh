#!/bin/bash
# The layers' arrows: the widgets include no data library (datasource/, db/, csv/, model/) and nothing
# of the program (app/, pages/); the data library (datasource/, db/, csv/, model/) includes
# no widgets and nothing of the program. Prints every include that breaks them.
src=${1:?usage: layers.sh SRC_FOLDER}
status=0

refuse() { # folder, pattern of folders it may not include
    local found
    found=$(grep -rnE "^#include \"($2)/" "$src/$1" 2>/dev/null)
    if [ -n "$found" ]; then
        echo "$1/ includes what it may not:"
        echo "$found"
        status=1
    fi
}

refuse widgets 'datasource|db|csv|model|app|pages'
for data in datasource db csv model; do
    refuse "$data" 'widgets|app|pages'
done
exit $status
