# Sourced by the Windows build scripts: where the Windows dependencies live.
# The cache lies outside the source tree and is shared by every checkout.
: "${ZQ3_WINDOWS_CACHE:=${XDG_CACHE_HOME:-$HOME/.cache}/zq3-windows}"
: "${ZQ3_WINDOWS_PREFIX:=$ZQ3_WINDOWS_CACHE/prefix}"
export ZQ3_WINDOWS_CACHE ZQ3_WINDOWS_PREFIX
