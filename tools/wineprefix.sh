#!/usr/bin/env bash
# Creates the project's Wine prefix once (never ~/.wine) and applies the settings the tests rely on.
set -euo pipefail
prefix=$1
# Named after the settings' version: a prefix made with older settings is brought up to date.
ready="$prefix/.kelvarn2-ready-2"
[ -f "$ready" ] && exit 0

mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9
[ -f "$ready" ] && exit 0

export WINEPREFIX=$prefix WINEDEBUG=-all
echo "wineprefix: creating $prefix"
# No display: Wine's first-start dialogs cannot wait for anyone.
env -u DISPLAY wineboot -i >/dev/null 2>&1
reg() { env -u DISPLAY wine reg "$@" >/dev/null; }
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
wineserver -w
touch "$ready"
