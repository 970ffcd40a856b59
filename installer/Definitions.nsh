; The names every part of the setup and its uninstaller use, and the files they install.
!define K2_NAME "Kelvarn 2"
!define K2_ENTRY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${K2_NAME}"
!define K2_NULL_GUID "{00000000-0000-0000-0000-000000000000}"
!define K2_WEBSITE "${K2_PUBLISHER} on the web.url"
!define K2_SHORTCUT "$SMPROGRAMS\${K2_NAME}.lnk"
!define K2_DESKTOP_SHORTCUT "$DESKTOP\${K2_NAME}.lnk"
; The record of what this setup installed into the folder, its section for the install, and the
; part of it kept beside the entry (Ownership.nsh). A record holds a few hundred bytes.
!define K2_RECORD "Kelvarn2.installed"
!define K2_SECTION "${K2_NAME}"
!define K2_ENTRY_RECORD "${K2_ENTRY}\Record"
!define K2_RECORD_LIMIT 8192
; One setup or uninstaller at a time on the machine, whoever runs it: Global\ reaches past the
; signed-in session.
!define K2_SETUP_MUTEX "Kelvarn 2 setup {6B0E5D7C-2F1A-4B8E-9D3C-7A4E1F0B2C95}"
; The exit codes of the setup and the uninstaller.
!define K2_DONE 0      ; also an uninstall with nothing left to remove
!define K2_CANCELLED 1 ; by the player
!define K2_FAILED 2    ; failed or refused: see the log
!define K2_IN_USE 3    ; the game runs, or a program holds its files open: nothing was changed

; What the setup copies: K2_FOR_EACH_FILE, written by the build from its list of what ships.
!include "${K2_FILES_NSH}"
; The files that are not copied but written.
!macro K2_FOR_EACH_WRITTEN DO
    !insertmacro ${DO} "${K2_WEBSITE}"
    !insertmacro ${DO} "Uninstall.exe"
    !insertmacro ${DO} "${K2_RECORD}"
!macroend
; What the previous release's setup installed, whose record lists no files: a fixed list that
; never grows with the one above.
!macro K2_FOR_EACH_PREVIOUS DO
    !insertmacro ${DO} "Kelvarn2.exe"
    !insertmacro ${DO} "Game.dll"
    !insertmacro ${DO} "pf.dll"
    !insertmacro ${DO} "ps.dll"
    !insertmacro ${DO} "mss.dll"
    !insertmacro ${DO} "features.dll"
    !insertmacro ${DO} "GameSetup.exe"
    !insertmacro ${DO} "${K2_WEBSITE}"
    !insertmacro ${DO} "Uninstall.exe"
!macroend
