#!/bin/sh
# Runs embed_web on the page-files fixture and checks which files went into the table.
#   embed_page_files.sh <embed_web> <fixture web dir> <icon png> <out dir>
set -u
tool=$1 web=$2 icon=$3 out=$4
"$tool" "$web" "$icon" "$out/page-files.cpp" "$out/page-files-edition.json" test || exit 1
for key in /index.html /app.js /style.css /views/later.js /fonts/OFL.txt; do
  grep -qF "{\"$key\"" "$out/page-files.cpp" || { echo "not embedded: $key"; exit 1; }
done
for name in pic.svg render.sh SOURCES.txt notes.md; do
  if grep -qF "$name" "$out/page-files.cpp"; then echo "embedded: $name"; exit 1; fi
done
echo "only the page's files were embedded"
