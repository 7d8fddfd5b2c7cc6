#!/bin/sh
# Runs the link of a floor's check program (cmake/floors.cmake) and, when it fails, says what
# an undefined reference there means.
# Usage: floorlink.sh FOLDER ALLOWED,FOLDERS,... LINK-COMMAND...
folder=$1
allowed=$(echo "$2/" | sed 's|,|/, |g')
shift 2
"$@" && exit 0
status=$?
echo "error: $folder/ uses code that none of the libraries it declares holds (it may use only" \
    "$allowed): a call up a floor, or a floor missing from $folder/CMakeLists.txt" >&2
exit $status
