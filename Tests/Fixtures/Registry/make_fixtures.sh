#!/bin/sh
# Rebuilds the binary fixtures from their text sources with the bxml tool: settings documents
# (*.registry) and the level data of the property readers (LevelData.bxml).
# usage: make_fixtures.sh path/to/bxml
set -e
cd "$(dirname "$0")"
for source in *.xml; do
    case "$source" in
    LevelData.xml) "$1" "$source" LevelData.bxml ;;
    *) "$1" "$source" "${source%.xml}.registry" ;;
    esac
done
"$1" Disc60/Engine.xml Disc60/Engine.registry
