#!/bin/bash
# The layers' arrows, each folder of src/ with the folders it may not include. The data
# library stacks up as engine/ <- search/ <- datasource/ <- db/ <- model/, with csv/ on its
# own; the widgets include nothing of it and nothing of the program; pages/ may include
# app/, never the other way round. So no folder can reach itself again through includes.
# Prints every include that breaks them.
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

program='widgets|app|pages'
refuse engine "search|datasource|db|model|csv|$program"
refuse search "datasource|db|model|csv|$program"
refuse datasource "db|model|csv|$program"
refuse db "model|$program"
refuse model "$program"
refuse csv "engine|search|datasource|db|model|$program"
refuse widgets 'engine|search|datasource|db|csv|model|app|pages'
refuse app 'pages'
exit $status
