#!/usr/bin/env bash
# Runs the platform test under Wine with a link at a payload name, which a Windows
# program cannot make there (Wine 8's CreateSymbolicLinkW makes nothing, and it
# has no junctions): a Unix symbolic link to a folder, which Wine shows as a
# reparse point without telling its tag.
#   host_links.sh TEST.exe [ARG...]
# Runs inside scripts/windows/wine-run --sh. The test finds the folder holding
# the link in ZQ3_TEST_HOST_LINKS.
set -euo pipefail
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/zq3-host-links.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/folder"
ln -s folder "$dir/ZQ3_Full_Setup-1.bin"
ZQ3_TEST_HOST_LINKS="Z:$(printf '%s' "$dir" | tr / '\\')" wine "$@"
