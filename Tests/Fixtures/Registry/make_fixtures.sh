#!/bin/sh
# Rebuilds the binary settings documents from their text sources with the bxml tool.
# usage: make_fixtures.sh path/to/bxml
set -e
cd "$(dirname "$0")"
for source in *.xml; do
    "$1" "$source" "${source%.xml}.registry"
done
