#!/usr/bin/env bash
# Makes (once) and sets up the Wine prefix the Windows tests run in, inside
# the Windows build folder given, never the user's own:
#
#   bash tests/support/wine-prefix.sh build-windows
#
# The prefix is build-windows/wine; programs run in it with
#   WINEPREFIX=build-windows/wine WINEDEBUG=-all wine PROGRAM.exe
set -euo pipefail

build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wine"
export WINEDEBUG=-all

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # 64-bit only. No .NET or HTML engine: nothing here needs them, and their
    # installers would ask on screen. (Wine says it misses its 32-bit
    # rundll32 while it sets up; nothing here is 32-bit.)
    WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init
fi

aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'

# A crashing program must end, not wait in a debugger for someone to look.
wine reg add "$aedebug" /v Auto /t REG_SZ /d 1 /f > /dev/null
wine reg delete "$aedebug" /v Debugger /f > /dev/null 2>&1 || true

# The tests point AppData at folders of their own and put it back; a run
# killed half-way may not have.
wine reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Roaming' /f > /dev/null

wineserver --wait
echo "Wine prefix: $WINEPREFIX ($(wine --version 2>/dev/null))"
