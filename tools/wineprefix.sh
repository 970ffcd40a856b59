#!/usr/bin/env bash
# Creates the project's Wine prefix once (never ~/.wine) and applies the settings the tests rely on.
#   wineprefix.sh PREFIX [BASE]: with BASE, a prefix other than PREFIX, PREFIX is made as a copy of
#   BASE (made first) as it was made, before any program ran in it: the installed system files as
#   links to BASE's, which Wine only reads, the registry and the user's folders copied from what
#   BASE kept of them then. A second and a few megabytes, where a new one takes 20 s and 1.3 GB.
set -euo pipefail
prefix=$1
base=${2:-$1}
# Named after the settings' version: a prefix made with older settings is made again.
ready="$prefix/.kelvarn2-ready-3"
# What a new prefix holds besides the system files, kept for its copies.
made="$prefix/.kelvarn2-made"
[ -f "$ready" ] && exit 0

mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9
[ -f "$ready" ] && exit 0

export WINEPREFIX=$prefix WINEDEBUG=-all
log="$prefix.log"
reg() { env -u DISPLAY wine reg "$@" >>"$log" 2>&1; }

create() {
    # No display: Wine's first-start dialogs cannot wait for anyone.
    env -u DISPLAY wineboot -i >>"$log" 2>&1
    # A crash must end the program with a failure code, not start the just-in-time debugger.
    for view in 32 64; do
        reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f /reg:$view
        reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 0 /f /reg:$view
    done
    # What the black-box tests trace with WINEDEBUG=+relay: boxes, modules, the lock, and the COM
    # lifetime with the BSTRs made and freed in it.
    reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /f /d \
        'user32.MessageBoxA;user32.MessageBoxW;KERNEL32.LoadLibraryA;KERNEL32.FreeLibrary;KERNEL32.CreateMutexW;ole32.CoCreateInstance;combase.CoCreateInstance;ole32.CoInitialize;ole32.CoUninitialize;combase.CoUninitialize;oleaut32.SysAllocString;oleaut32.SysFreeString'
    # Copies of the launcher under these names see older Windows versions.
    for version in win98 nt40 winxp; do
        reg add "HKCU\\Software\\Wine\\AppDefaults\\Kelvarn2_$version.exe" /v Version /d $version /f
    done
    # The hives are on disk once the prefix's server has ended.
    wineserver -w
}

# Whether the hives on disk hold the settings, which the tests read from the files too.
written() {
    grep -qs 'AeDebug' "$prefix/system.reg" && grep -qs 'RelayInclude' "$prefix/user.reg" &&
        grep -qs 'Kelvarn2_winxp.exe' "$prefix/user.reg"
}

# Whether the copy holds the system's files as the base does: a copy made while Wine was writing
# the base's (a program started in it at the same moment) can come out without them.
whole_copy() {
    local dll
    for dll in "$base"/drive_c/windows/system32/kernel32.dll "$base"/drive_c/windows/syswow64/kernel32.dll; do
        [ -f "$dll" ] || continue
        [ -f "$prefix/${dll#"$base"/}" ] || return 1
    done
}

if [ "$base" != "$prefix" ]; then
    "$0" "$base"
    # A copy keeps what its base was made with, for copies of its own.
    made_of_base="$base/${made##*/}"
    echo "wineprefix: copying $base to $prefix" >&2
    for attempt in 1 2 3; do
        find "$prefix" -mindepth 1 -delete
        cp -a "$made_of_base/." "$prefix/" && cp -al "$made_of_base" "$prefix/" &&
        cp -al "$base/drive_c/windows" "$prefix/drive_c/" && whole_copy && break
        echo "wineprefix: the copy $prefix came out incomplete (attempt $attempt)" >&2
        [ "$attempt" = 3 ] && exit 1
        sleep 1
    done
    touch "$ready"
    exit 0
fi

echo "wineprefix: creating $prefix"
find "$prefix" -mindepth 1 -delete
: >"$log"
for attempt in 1 2; do
    create && written && break
    # A start that failed under load leaves a prefix without its hives: report it and start over.
    echo "wineprefix: $prefix came out without its settings (attempt $attempt, see $log)" >&2
    wineserver -k 2>/dev/null || true
    [ "$attempt" = 2 ] && exit 1
    find "$prefix" -mindepth 1 -delete
done
# Kept before any test runs here: a copy made later starts as clean as a new prefix, whatever the
# tests in this one have registered or written since.
mkdir -p "$made/drive_c"
find "$prefix" -mindepth 1 -maxdepth 1 ! -name drive_c ! -name "${made##*/}" -exec cp -a {} "$made/" \;
find "$prefix/drive_c" -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$made/drive_c/" \;
touch "$ready"
