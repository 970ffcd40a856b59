; Kelvarn 2's setup program. It copies the game, registers it with the Game Explorer for all users
; through GameSetup.exe (which falls back to the registry where there is no Game Explorer), adds
; the play and support tasks, a Start menu shortcut and the Add/Remove Programs entry, and its
; uninstaller takes all of it away again. The entry keeps the instance GUID: the Game Explorer's
; own lookup goes through WMI, which not every system offers, and uninstall and upgrade must reach
; the same instance.
;
; Exit codes of the setup and the uninstaller: 0 done (also "nothing to uninstall"), 1 cancelled,
; 2 failed or refused (a new install leaves nothing behind, an upgrade leaves the installed version
; as it was), 3 the game or another program uses its files (nothing was changed).
Unicode true
!include "${K2_BUILD_NSH}"
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include MUI2.nsh
!include nsDialogs.nsh

!define K2_NAME "Kelvarn 2"
!define K2_ENTRY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${K2_NAME}"
!define K2_NULL_GUID "{00000000-0000-0000-0000-000000000000}"
!define K2_WEBSITE "${K2_PUBLISHER} on the web.url"
!define K2_SHORTCUT "$SMPROGRAMS\${K2_NAME}.lnk"
!define K2_DESKTOP_SHORTCUT "$DESKTOP\${K2_NAME}.lnk"
; What this setup installed into the folder: the uninstaller touches only a folder that holds it.
!define K2_MARKER "Kelvarn2.installed"
!define K2_SETUP_MUTEX "Kelvarn 2 setup {6B0E5D7C-2F1A-4B8E-9D3C-7A4E1F0B2C95}"
; The longest path the install makes below the folder, and the longest path a shortcut target,
; the Game Explorer's game path and the game's own files may have.
!define K2_LONGEST_NAME "\${K2_WEBSITE}"
!define K2_LONGEST_TARGET 258
!define K2_LONGEST_GAME_PATH 242
!define K2_IN_USE 3

Name "${K2_NAME}"
OutFile "${K2_SETUP_FILE}"
InstallDir "$PROGRAMFILES\${K2_NAME}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${K2_NAME} ${K2_VERSION}"
ShowInstDetails hide
ShowUninstDetails hide

VIProductVersion "${K2_FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${K2_NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${K2_PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${K2_NAME} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${K2_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${K2_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${K2_PUBLISHER}"

Var Instance        ; the instance GUID: kept from the installed game, or made before registering
Var Installed       ; the installed version when this run upgrades it, else empty
Var KeepProfile     ; 1 unless the uninstaller was asked to remove the player's profile folder
Var ProfileOwned    ; 1 when this setup made the profile folder (a shared folder may have its own)
Var MadeProfile     ; 1 when this run made it
Var Stage           ; how far this run has changed the computer, for the rollback
Var Failure         ; what the player is told when the setup fails
Var LogFile
Var LogPath
Var FinishTitle
Var Outer           ; the uninstaller: the process id of the one the caller waits for, if any
Var ResultPath      ; where this uninstaller tells that one its exit code
Var FinishText

!define MUI_ICON "${K2_ICON}"
!define MUI_UNICON "${K2_ICON}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_BITMAP "${K2_HEADER_BITMAP}"
!define MUI_HEADERIMAGE_UNBITMAP "${K2_HEADER_BITMAP}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${K2_SIDE_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${K2_SIDE_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_ABORT LogCancel
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "Welcome to ${K2_NAME} ${K2_VERSION}"
!define MUI_WELCOMEPAGE_TEXT "This will install ${K2_NAME} ${K2_VERSION} on your computer.$\r$\n$\r$\n\
    Close the game before you continue.$\r$\n$\r$\nClick Next to continue."
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipOnUpgrade
!insertmacro MUI_PAGE_WELCOME
!if "${K2_LICENSE_FILE}" != ""
    !define MUI_PAGE_CUSTOMFUNCTION_PRE SkipOnUpgrade
    !insertmacro MUI_PAGE_LICENSE "${K2_LICENSE_FILE}"
!endif
Page custom UpgradePage UpgradePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "$FinishTitle"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kelvarn2.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Play ${K2_NAME} now"
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Create a desktop shortcut"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION CreateDesktopShortcut
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; What the setup copies; the uninstaller removes exactly these, and the profile folder on request.
!macro K2_FOR_EACH_FILE DO
    !insertmacro ${DO} "Kelvarn2.exe"
    !insertmacro ${DO} "Game.dll"
    !insertmacro ${DO} "pf.dll"
    !insertmacro ${DO} "ps.dll"
    !insertmacro ${DO} "mss.dll"
    !insertmacro ${DO} "features.dll"
    !insertmacro ${DO} "GameSetup.exe"
!macroend
; The files that are not copied but written: the uninstaller removes these too.
!macro K2_FOR_EACH_WRITTEN DO
    !insertmacro ${DO} "${K2_WEBSITE}"
    !insertmacro ${DO} "Uninstall.exe"
    !insertmacro ${DO} "${K2_MARKER}"
!macroend

; The technical detail goes to the log only; the player reads words.
!macro K2_LOG TEXT
    FileWriteUTF16LE $LogFile `${TEXT}$\r$\n`
!macroend

; The log's path: the one after /LOG=, else the default name in %TEMP%.
!macro K2_LOG_PATH NAME
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/LOG=" $LogPath
    ${If} ${Errors}
    ${OrIf} $LogPath == ""
        StrCpy $LogPath "$TEMP\${NAME}"
    ${EndIf}
!macroend

; Opens the log afresh.
!macro K2_OPEN_LOG NAME
    !insertmacro K2_LOG_PATH "${NAME}"
    FileOpen $LogFile $LogPath w
    FileWriteUTF16LE /BOM $LogFile ""
    !insertmacro K2_LOG "${NAME}: ${K2_NAME} ${K2_VERSION}, command line $CMDLINE"
!macroend

; Runs GameSetup with the arguments; $0 becomes its exit code ("error" when it could not start)
; and $1 what it printed. Both go to the log.
!macro K2_GAMESETUP ARGS
    !insertmacro K2_LOG `GameSetup ${ARGS}`
    nsExec::ExecToStack '"$PLUGINSDIR\GameSetup.exe" ${ARGS}'
    Pop $0
    Pop $1
    !insertmacro K2_LOG `  exit code $0: $1`
!macroend

; Takes the setup mutex: one setup or uninstaller at a time. A silent one waits for the other;
; the player is asked to.
!macro K2_ONE_AT_A_TIME UN
Function ${UN}OneAtATime
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${K2_SETUP_MUTEX}") p .r0'
    ${DoUntil} 0 == 1
        System::Call 'kernel32::WaitForSingleObject(p r0, i 1000) i .r1'
        ${If} $1 == 0      ; WAIT_OBJECT_0
        ${OrIf} $1 == 128  ; WAIT_ABANDONED: the other one was ended, the mutex is ours
            Return
        ${EndIf}
        ${IfNot} ${Silent}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Another ${K2_NAME} setup is running. \
                Wait until it has finished, then click Retry." IDRETRY retry
            SetErrorLevel 1
            Quit
            retry:
        ${EndIf}
    ${Loop}
FunctionEnd
!macroend
!insertmacro K2_ONE_AT_A_TIME ""
!insertmacro K2_ONE_AT_A_TIME "un."

!macro K2_CHECK_NOT_OPEN NAME
    ${If} $R9 == ""
    ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
    ${AndIf} "${NAME}" != "Uninstall.exe" ; the uninstaller's own, running; a setup checks its write
        System::Call 'kernel32::CreateFileW(w "$INSTDIR\${NAME}", i 0xC0000000, i 0, p 0, i 3, \
            i 0x80, p 0) p .r0 ?e'
        Pop $1
        ${If} $0 = -1
            !insertmacro K2_LOG "$INSTDIR\${NAME} is open in another program (error $1)"
            StrCpy $R9 "in use"
        ${Else}
            System::Call 'kernel32::CloseHandle(p r0)'
        ${EndIf}
    ${EndIf}
!macroend

; $R9 becomes "running" while the game runs for this user, "in use" while another program holds
; one of the files in $INSTDIR open, else empty.
!macro K2_FIND_USER UN
Function ${UN}FindUser
    StrCpy $R9 ""
    ${GetFileName} "$PROFILE" $R8
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${K2_GAME_MUTEX}$R8") p .r0'
    ${If} $0 <> 0
        System::Call 'kernel32::CloseHandle(p r0)'
        StrCpy $R9 "running"
        Return
    ${EndIf}
    !insertmacro K2_FOR_EACH_FILE K2_CHECK_NOT_OPEN
    !insertmacro K2_FOR_EACH_WRITTEN K2_CHECK_NOT_OPEN
FunctionEnd

; Until nothing uses the game's files: the player may close the game and retry; a silent run ends
; with its own exit code, with nothing changed.
Function ${UN}WaitForTheGame
    ${Do}
        Call ${UN}FindUser
        ${If} $R9 == ""
            Return
        ${EndIf}
        !insertmacro K2_LOG "The game's files are in use ($R9)."
        ${If} $R9 == "running"
            StrCpy $R8 "${K2_NAME} is running. Close the game, then click Retry."
        ${Else}
            StrCpy $R8 "A program is using ${K2_NAME}'s files in $INSTDIR. Close it, then click \
                Retry."
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R8" /SD IDCANCEL IDRETRY retry
        !insertmacro K2_LOG "Not retried: nothing was changed."
        StrCpy $R9 "${K2_IN_USE}"
        Return
        retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro K2_FIND_USER ""
!insertmacro K2_FIND_USER "un."

; Says why nothing was done and ends this run with the exit code on the stack.
Function Refuse
    Exch $R9 ; the message
    Exch
    Exch $R8 ; the exit code
    !insertmacro K2_LOG "Refused (exit code $R8): $R9"
    MessageBox MB_ICONSTOP "$R9$\r$\n$\r$\nNothing was changed. The details are in $LogPath." \
        /SD IDOK
    SetErrorLevel $R8
    FileClose $LogFile
    Quit
FunctionEnd

; $R9 becomes what is wrong with $INSTDIR as the game's folder, or empty.
Function CheckFolder
    StrCpy $R9 ""
    StrLen $0 "$INSTDIR"
    StrLen $1 "${K2_LONGEST_NAME}"
    IntOp $1 $1 + $0
    StrCpy $2 "$INSTDIR" 2 1
    ${If} $0 < 4
    ${OrIf} $2 != ":\"
        StrCpy $3 "$INSTDIR" 2
        ${If} $3 != "\\"
            StrCpy $R9 "The folder $\"$INSTDIR$\" cannot hold ${K2_NAME}: choose a folder with its \
                full path, such as $PROGRAMFILES\${K2_NAME}, not a drive's top folder."
        ${EndIf}
    ${EndIf}
    IntOp $0 $0 + 13 ; \Kelvarn2.exe
    ${If} $1 > ${K2_LONGEST_TARGET}
    ${OrIf} $0 > ${K2_LONGEST_GAME_PATH}
        StrCpy $R9 "The folder $\"$INSTDIR$\" is too long for ${K2_NAME}'s files: choose a \
            shorter one."
    ${EndIf}
FunctionEnd

Function .onVerifyInstDir
    Call CheckFolder
    ${If} $R9 != ""
        Abort
    ${EndIf}
FunctionEnd

; A folder given with /D= that the setup cannot use is refused, not replaced by the default.
Function CheckGivenFolder
    System::Call 'kernel32::GetCommandLineW() w .r0'
    StrLen $1 $0
    StrCpy $2 0
    ${DoWhile} $2 < $1
        StrCpy $3 $0 4 $2
        ${If} $3 == " /D="
            IntOp $2 $2 + 4
            StrCpy $3 $0 "" $2
            StrCpy $4 $INSTDIR
            StrCpy $INSTDIR $3
            Call CheckFolder
            StrCpy $INSTDIR $4
            ${If} $R9 != ""
                Push 2
                Push "/D=$3: $R9"
                Call Refuse
            ${EndIf}
            Return
        ${EndIf}
        IntOp $2 $2 + 1
    ${Loop}
FunctionEnd

Function .onInit
    InitPluginsDir
    !insertmacro K2_OPEN_LOG "Kelvarn 2 Setup.log"
    File "/oname=$PLUGINSDIR\GameSetup.exe" "${K2_BIN_DIR}/GameSetup.exe"
    Call OneAtATime
    ReadRegStr $Installed HKLM "${K2_ENTRY}" "DisplayVersion"
    ReadRegStr $Instance HKLM "${K2_ENTRY}" "InstanceGUID"
    ${If} $Installed != ""
        ${VersionCompare} "${K2_VERSION}" "$Installed" $1
        ${If} $1 == 2
            Push 2
            Push "${K2_NAME} $Installed is installed, which is newer than this setup \
                (${K2_VERSION})."
            Call Refuse
        ${EndIf}
    ${Else}
        Call CheckGivenFolder
    ${EndIf}
    ; An entry whose game is gone is no install to keep: this run installs afresh, and its failure
    ; takes the entry away too.
    ReadRegStr $0 HKLM "${K2_ENTRY}" "InstallLocation"
    ${IfNot} ${FileExists} "$0\Kelvarn2.exe"
        StrCpy $Installed ""
    ${EndIf}
    ; An upgrade, or a run after one that was ended half-way, goes where the game is, with the same
    ; instance, whatever /D said.
    ReadRegStr $0 HKLM "${K2_ENTRY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
    !insertmacro K2_LOG "Installed: version '$Installed', instance '$Instance', folder '$0'"
    ${If} $Installed != ""
        StrCpy $FinishTitle "${K2_NAME} was updated"
        StrCpy $FinishText "${K2_NAME} in $INSTDIR was updated from $Installed to ${K2_VERSION}."
    ${Else}
        StrCpy $FinishTitle "${K2_NAME} is installed"
        StrCpy $FinishText "${K2_NAME} ${K2_VERSION} was installed in $INSTDIR."
    ${EndIf}
    ; The space asked for counts the uninstaller too, which is smaller than this setup.
    FileOpen $1 "$EXEPATH" r
    FileSeek $1 0 END $2
    FileClose $1
    IntOp $2 $2 / 1024
    SectionGetSize 0 $1
    IntOp $1 $1 + $2
    SectionSetSize 0 $1
FunctionEnd

Function SkipOnUpgrade
    ${If} $Installed != ""
        Abort
    ${EndIf}
FunctionEnd

Function UpgradePage
    ${If} $Installed == ""
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Update ${K2_NAME}" "${K2_NAME} is already installed."
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 60u "${K2_NAME} $Installed in $INSTDIR; this will update it to \
        ${K2_VERSION}.$\r$\n$\r$\nYour logs and saved games are kept. Click Update to continue, \
        or Cancel to leave the installed game as it is."
    Pop $0
    GetDlgItem $0 $HWNDPARENT 1
    SendMessage $0 ${WM_SETTEXT} 0 "STR:&Update"
    nsDialogs::Show
FunctionEnd

Function UpgradePageLeave
FunctionEnd

Function CreateDesktopShortcut
    SetOutPath "$INSTDIR"
    ClearErrors
    CreateShortCut "${K2_DESKTOP_SHORTCUT}" "$INSTDIR\Kelvarn2.exe"
    ${If} ${Errors}
        !insertmacro K2_LOG "The desktop shortcut could not be made."
    ${Else}
        WriteINIStr "$INSTDIR\${K2_MARKER}" "Kelvarn 2" "DesktopShortcut" "1"
    ${EndIf}
FunctionEnd

; Ends the install as failed with the message on the stack; .onInstFailed undoes it.
Function Fail
    Pop $Failure
    !insertmacro K2_LOG "Failed: $Failure"
    SetErrorLevel 2
    Abort
FunctionEnd
!macro K2_CHECKED WHAT
    ${If} ${Errors}
        Push "${WHAT}"
        Call Fail
    ${EndIf}
!macroend

!macro K2_COPY NAME
    ClearErrors
    File "${K2_BIN_DIR}/${NAME}"
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${NAME}."
!macroend
!macro K2_BACK_UP NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        ClearErrors
        CopyFiles /SILENT "$INSTDIR\${NAME}" "$PLUGINSDIR\old\${NAME}"
        !insertmacro K2_CHECKED "Setup could not keep a copy of $INSTDIR\${NAME}."
    ${EndIf}
!macroend
; The installed version's file back, or the new one away where there was none.
!macro K2_RESTORE NAME
    ${If} ${FileExists} "$PLUGINSDIR\old\${NAME}"
        ClearErrors
        CopyFiles /SILENT "$PLUGINSDIR\old\${NAME}" "$INSTDIR\${NAME}"
        ${If} ${Errors}
            !insertmacro K2_LOG "Could not put back $INSTDIR\${NAME}."
        ${EndIf}
    ${Else}
        Delete "$INSTDIR\${NAME}"
    ${EndIf}
!macroend
!macro K2_DELETE NAME
    Delete "$INSTDIR\${NAME}"
!macroend
; $R6 becomes 1 when a file named like one of the game's is in the folder.
!macro K2_FIND_FILE NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        StrCpy $R6 1
    ${EndIf}
!macroend

!macro K2_ADD_TASKS
    !insertmacro K2_GAMESETUP 'add-task --all $Instance --play 0 "${K2_NAME}" "$INSTDIR\Kelvarn2.exe"'
    ${If} $0 == 0
        !insertmacro K2_GAMESETUP \
            'add-task --all $Instance --support 0 "${K2_PUBLISHER}" "$INSTDIR\${K2_WEBSITE}"'
    ${EndIf}
!macroend

; Puts the computer back as it was before this run: a new install leaves nothing, an upgrade the
; installed version with its registration, tasks and entry.
Function Rollback
    ${If} $Stage == ""
        Return
    ${EndIf}
    !insertmacro K2_LOG "Undoing this run (it had reached: $Stage)."
    SetOutPath "$TEMP"
    ${If} $Stage == "registering"
    ${OrIf} $Stage == "finishing"
        !insertmacro K2_GAMESETUP 'remove-tasks $Instance'
        !insertmacro K2_GAMESETUP 'unregister $Instance'
    ${EndIf}
    ${If} $Installed == ""
        Delete "${K2_SHORTCUT}"
        !insertmacro K2_FOR_EACH_FILE K2_DELETE
        !insertmacro K2_FOR_EACH_WRITTEN K2_DELETE
        DeleteRegKey HKLM "${K2_ENTRY}"
    ${Else}
        !insertmacro K2_FOR_EACH_FILE K2_RESTORE
        !insertmacro K2_FOR_EACH_WRITTEN K2_RESTORE
        ${If} $Stage == "registering"
        ${OrIf} $Stage == "finishing"
            !insertmacro K2_GAMESETUP \
                'register --all "$INSTDIR\Kelvarn2.exe" "$INSTDIR" $Instance'
            ${If} $0 == 0
                !insertmacro K2_ADD_TASKS
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ${If} $MadeProfile == 1
        RMDir "$INSTDIR\profile"
    ${EndIf}
    RMDir "$INSTDIR"
    StrCpy $Stage ""
FunctionEnd

Function .onInstFailed
    Call Rollback
    ${If} $Failure == ""
        StrCpy $Failure "Setup could not write ${K2_NAME}'s files to $INSTDIR. Is the disk full?"
        !insertmacro K2_LOG "Failed while copying the files."
    ${EndIf}
    ${If} $Installed == ""
        StrCpy $0 "Setup has removed what it had installed."
    ${Else}
        StrCpy $0 "${K2_NAME} $Installed is installed as it was."
    ${EndIf}
    MessageBox MB_ICONSTOP "$Failure$\r$\n$\r$\n$0 The details are in $LogPath." /SD IDOK
    FileClose $LogFile
FunctionEnd

Function .onInstSuccess
    !insertmacro K2_LOG "Done."
    FileClose $LogFile
FunctionEnd

Function LogCancel
    !insertmacro K2_LOG "Cancelled by the player."
FunctionEnd

; The Users group may change the profile folder: the game keeps its logs and saves there, and a
; standard user's writes under Program Files are not redirected elsewhere.
Function GrantUsersTheProfile
    ; S-1-5-32-545 (BUILTIN\Users): modify rights, for the folder and everything made in it.
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(\
        w "D:(A;OICI;0x1301bf;;;S-1-5-32-545)", i 1, *p .r1, p 0) i .r0'
    ${If} $0 == 0
        !insertmacro K2_LOG "The profile folder's rights could not be described."
        Return
    ${EndIf}
    System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r2, *p .r3, *i .r4) i .r0'
    System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR\profile", i 1, i 4, p 0, p 0, \
        p r3, p 0) i .r0'
    System::Call 'kernel32::LocalFree(p r1)'
    ${If} $0 != 0
        !insertmacro K2_LOG "The Users group could not be given the profile folder (error $0)."
    ${EndIf}
FunctionEnd

Section "${K2_NAME}" SecGame
    SectionIn RO
    SetShellVarContext all
    StrCpy $Stage ""
    Call CheckFolder
    ${If} $R9 != ""
        Push 2
        Push $R9
        Call Refuse
    ${EndIf}
    Call WaitForTheGame
    ${If} $R9 != ""
        Push $R9
        Push "${K2_NAME} is in use. Close the game, then run the setup again."
        Call Refuse
    ${EndIf}
    ; The space the install takes on the folder's drive, the uninstaller included.
    StrCpy $0 "$INSTDIR"
    ${DoUntil} ${FileExists} "$0\*.*"
        ${GetParent} "$0" $0
    ${LoopUntil} $0 == ""
    System::Call 'kernel32::GetDiskFreeSpaceExW(w "$0\", *l .r1, p 0, p 0) i .r2'
    SectionGetSize ${SecGame} $3
    System::Int64Op $1 / 1024
    Pop $1
    !insertmacro K2_LOG "Space: $3 KB needed, $1 KB free on $0"
    System::Int64Op $1 < $3
    Pop $4
    ${If} $2 != 0
    ${AndIf} $4 == 1
        Push 2
        Push "There is not enough free space for ${K2_NAME} on the drive of $INSTDIR: it needs \
            $3 KB. Free some space, or choose another drive."
        Call Refuse
    ${EndIf}

    ${If} $Installed != ""
        DetailPrint "Updating ${K2_NAME} $Installed to ${K2_VERSION} in $INSTDIR"
        CreateDirectory "$PLUGINSDIR\old"
        !insertmacro K2_FOR_EACH_FILE K2_BACK_UP
        !insertmacro K2_FOR_EACH_WRITTEN K2_BACK_UP
    ${EndIf}
    StrCpy $Stage "copying"
    ${IfNot} ${FileExists} "$INSTDIR\profile\*.*"
        ${If} ${FileExists} "$INSTDIR\${K2_MARKER}"
            ReadINIStr $ProfileOwned "$INSTDIR\${K2_MARKER}" "Kelvarn 2" "OwnsProfile"
        ${Else}
            StrCpy $ProfileOwned 1
        ${EndIf}
    ${ElseIf} ${FileExists} "$INSTDIR\${K2_MARKER}"
        ReadINIStr $ProfileOwned "$INSTDIR\${K2_MARKER}" "Kelvarn 2" "OwnsProfile"
    ${ElseIf} $Installed != ""
        StrCpy $ProfileOwned 1 ; made by the installed game in its own folder
    ${Else}
        StrCpy $ProfileOwned 0 ; the folder's own, from before this game
    ${EndIf}
    SetOutPath "$INSTDIR"
    !insertmacro K2_FOR_EACH_FILE K2_COPY
    ClearErrors
    WriteINIStr "$INSTDIR\${K2_WEBSITE}" "InternetShortcut" "URL" "${K2_PUBLISHER_URI}"
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${K2_WEBSITE}."
    ClearErrors
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\Uninstall.exe."
    ${If} $Instance == ""
        System::Call 'ole32::CoCreateGuid(g .r0) i .r1'
        StrCpy $Instance $0
    ${EndIf}
    ClearErrors
    WriteINIStr "$INSTDIR\${K2_MARKER}" "Kelvarn 2" "Instance" "$Instance"
    WriteINIStr "$INSTDIR\${K2_MARKER}" "Kelvarn 2" "Version" "${K2_VERSION}"
    WriteINIStr "$INSTDIR\${K2_MARKER}" "Kelvarn 2" "OwnsProfile" "$ProfileOwned"
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${K2_MARKER}."
    ${If} $ProfileOwned == 1
    ${AndIfNot} ${FileExists} "$INSTDIR\profile\*.*"
        ClearErrors
        CreateDirectory "$INSTDIR\profile"
        !insertmacro K2_CHECKED "Setup could not make $INSTDIR\profile."
        StrCpy $MadeProfile 1
        Call GrantUsersTheProfile
    ${EndIf}
    SetOutPath "$TEMP"

    ; The instance is on record before it is registered, so that a run ended half-way is finished
    ; by the next one under the same instance.
    ${If} $Installed == ""
        ClearErrors
        WriteRegStr HKLM "${K2_ENTRY}" "InstanceGUID" "$Instance"
        WriteRegStr HKLM "${K2_ENTRY}" "InstallLocation" "$INSTDIR"
        !insertmacro K2_CHECKED "Setup could not write ${K2_NAME}'s Add/Remove Programs entry."
    ${EndIf}
    StrCpy $Stage "registering"
    DetailPrint "Adding ${K2_NAME} to the Games folder"
    ; An upgrade, or a rerun, registers the files under the same instance, with fresh tasks.
    !insertmacro K2_GAMESETUP 'remove-tasks $Instance'
    !insertmacro K2_GAMESETUP 'unregister $Instance'
    !insertmacro K2_GAMESETUP 'register --all "$INSTDIR\Kelvarn2.exe" "$INSTDIR" $Instance'
    ${If} $0 != 0
        Push "${K2_NAME} could not be added to the Games folder."
        Call Fail
    ${EndIf}
    ; Success prints "registered {GUID}"; a user barred by parental controls gets the null GUID.
    StrCpy $2 $1 11
    StrCpy $3 $1 38 11
    ${If} $2 != "registered "
        Push "${K2_NAME} could not be added to the Games folder."
        Call Fail
    ${EndIf}
    ${If} $3 == "${K2_NULL_GUID}"
        Push "Parental controls do not allow this user to install ${K2_NAME}. Ask the person who \
            set them up to allow the game, or to install it."
        Call Fail
    ${EndIf}
    !insertmacro K2_ADD_TASKS
    ${If} $0 != 0
        Push "The ${K2_NAME} tasks could not be added to the Games folder."
        Call Fail
    ${EndIf}

    StrCpy $Stage "finishing"
    SetOutPath "$INSTDIR" ; the shortcut's working folder
    ClearErrors
    CreateShortCut "${K2_SHORTCUT}" "$INSTDIR\Kelvarn2.exe"
    !insertmacro K2_CHECKED "Setup could not make the Start menu shortcut."
    SetOutPath "$TEMP"
    ${GetSize} "$INSTDIR" "/M=* /S=0K /G=0" $4 $5 $6
    ClearErrors
    WriteRegStr HKLM "${K2_ENTRY}" "DisplayName" "${K2_NAME}"
    WriteRegStr HKLM "${K2_ENTRY}" "DisplayVersion" "${K2_VERSION}"
    WriteRegStr HKLM "${K2_ENTRY}" "Publisher" "${K2_PUBLISHER}"
    WriteRegStr HKLM "${K2_ENTRY}" "URLInfoAbout" "${K2_PUBLISHER_URI}"
    WriteRegStr HKLM "${K2_ENTRY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${K2_ENTRY}" "DisplayIcon" "$INSTDIR\Kelvarn2.exe,0"
    ; An NSIS uninstaller started without _?= returns at once and leaves the work to a copy of
    ; itself; run in place, it returns when done, with its exit code.
    WriteRegStr HKLM "${K2_ENTRY}" "UninstallString" '"$INSTDIR\Uninstall.exe" _?=$INSTDIR'
    WriteRegStr HKLM "${K2_ENTRY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
    WriteRegStr HKLM "${K2_ENTRY}" "InstanceGUID" "$Instance"
    WriteRegDWORD HKLM "${K2_ENTRY}" "NoModify" 1
    WriteRegDWORD HKLM "${K2_ENTRY}" "NoRepair" 1
    WriteRegDWORD HKLM "${K2_ENTRY}" "EstimatedSize" $4
    !insertmacro K2_CHECKED "Setup could not write ${K2_NAME}'s Add/Remove Programs entry."
    StrCpy $Stage ""
SectionEnd

; An NSIS uninstaller run from the game's folder would return at once and leave the work to a
; copy of itself in %TEMP%. So the Add/Remove commands start it in place (_?=), it starts that
; copy and waits until the copy says it has done the work, and ends with the copy's exit code. The
; copy has moved Uninstall.exe out of the folder and removed the folder by then, and deletes the
; moved file once this one has ended. It makes the copy itself, as NSIS would (a restart deletes
; it), to hold the copy's process: a copy that ends without saying it is done (it crashed, or was
; ended) fails the uninstall instead of leaving the caller waiting for ever.
Function un.WaitForCopy
    InitPluginsDir
    System::Call 'kernel32::GetCurrentProcessId() i .r0'
    System::Call 'kernel32::CreateEventW(p 0, i 1, i 0, w "Kelvarn 2 uninstall $0") p .r1'
    StrCpy $5 0
    ${Do}
        IntOp $5 $5 + 1
        StrCpy $6 "$TEMP\~nsu$5.tmp\Un.exe"
        CreateDirectory "$TEMP\~nsu$5.tmp"
        System::Call 'kernel32::CopyFileW(w "$EXEPATH", w "$6", i 0) i .r2'
        ${IfThen} $2 <> 0 ${|} ${ExitDo} ${|}
    ${LoopUntil} $5 >= 26 ; the others still run
    System::Call 'kernel32::MoveFileExW(w "$6", p 0, i 4)' ; MOVEFILE_DELAY_UNTIL_REBOOT
    Call un.ReleaseOwnFile
    System::Call '*(&l4, p 0, p 0, p 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, &i2 0, &i2 0, \
        p 0, p 0, p 0, p 0) p .r7'
    System::Call '*(p 0, p 0, i 0, i 0) p .r8'
    System::Call 'kernel32::CreateProcessW(p 0, \
        w `"$6" $R0 /K2OUTER=$0 /K2RESULT=$PLUGINSDIR\result _?=$EXEDIR`, p 0, p 0, i 0, i 0, \
        p 0, w "$TEMP", p r7, p r8) i .r2'
    System::Call '*$8(p .r5, p .r9)'
    System::Free $7
    System::Free $8
    StrCpy $4 2
    ${If} $2 == 0
        StrCpy $3 "could not be started"
    ${Else}
        System::Call 'kernel32::CloseHandle(p r9)'
        System::Call '*(p r1, p r5) p .r7'
        System::Call 'kernel32::WaitForMultipleObjects(i 2, p r7, i 0, i -1) i .r2'
        System::Free $7
        ${If} $2 == 0 ; the event: the copy wrote its exit code
            FileOpen $3 "$PLUGINSDIR\result" r
            FileRead $3 $4
            FileClose $3
            StrCpy $3 ""
        ${Else}
            System::Call 'kernel32::GetExitCodeProcess(p r5, *i .r9)'
            ${IfThen} $9 <> 0 ${|} StrCpy $4 $9 ${|} ; its own code: 1 when the player cancelled
            StrCpy $3 "ended (exit code $9) before it said it was done"
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r5)'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} $3 != ""
        ; The copy's own log, if it began one, stays: this goes after it.
        !insertmacro K2_LOG_PATH "Kelvarn 2 Uninstall.log"
        FileOpen $LogFile $LogPath a
        FileSeek $LogFile 0 END $2
        ${If} $2 == 0
            FileWriteUTF16LE /BOM $LogFile ""
        ${EndIf}
        !insertmacro K2_LOG "The uninstaller's copy $6 $3: the uninstall did not finish. Exit code $4."
        FileClose $LogFile
    ${EndIf}
    SetErrorLevel $4
    Quit
FunctionEnd

; NSIS reads its data from its own file through a handle that it keeps open without delete
; sharing until it ends, and that handle alone keeps the copy from moving Uninstall.exe out of the
; game's folder before the caller is told (the running image may be renamed). From here on this
; uninstaller reads nothing more from its file (its plug-in is out already), so the handle goes
; before the copy starts: the one whose file is the one $EXEPATH opens.
Function un.ReleaseOwnFile
    Push $0
    Push $1
    Push $2
    Push $3
    System::Call 'kernel32::CreateFileW(w "$EXEPATH", i 0, i 7, p 0, i 3, i 0, p 0) p .r0'
    System::Call 'kernel32::GetFinalPathNameByHandleW(p r0, w .r1, i ${NSIS_MAX_STRLEN}, i 0) i .r2'
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $2 <> 0
        ; Handles are multiples of 4; NSIS opened its file among the first.
        ${For} $0 1 1024
            IntOp $3 $0 * 4
            System::Call 'kernel32::GetFileType(p r3) i .r2'
            ${If} $2 == 1 ; FILE_TYPE_DISK
                System::Call 'kernel32::GetFinalPathNameByHandleW(p r3, w .r2, \
                    i ${NSIS_MAX_STRLEN}, i 0) i'
                ${If} $2 == $1
                    System::Call 'kernel32::CloseHandle(p r3)'
                    ${Break}
                ${EndIf}
            ${EndIf}
        ${Next}
    ${EndIf}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Ends with the exit code on the stack; tells the waiting uninstaller, and waits for it to end.
Function un.Report
    Exch $R0
    SetErrorLevel $R0
    !insertmacro K2_LOG "Exit code $R0."
    FileClose $LogFile
    ${If} $Outer != ""
        FileOpen $R1 "$ResultPath" w
        FileWrite $R1 "$R0"
        FileClose $R1
        System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $Outer) p .r1'
        System::Call 'kernel32::OpenEventW(i 0x1F0003, i 0, w "Kelvarn 2 uninstall $Outer") p .r2'
        System::Call 'kernel32::SetEvent(p r2)'
        System::Call 'kernel32::CloseHandle(p r2)'
        System::Call 'kernel32::WaitForSingleObject(p r1, i 60000)'
        System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    Pop $R0
FunctionEnd

; The uninstaller's own folder is the game's: it must hold this setup's marker. The entry only
; tells the instance when the folder is gone already.
Function un.onInit
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/K2OUTER=" $Outer
    ${If} ${Errors}
        StrCpy $Outer ""
        ${If} $EXEDIR == $INSTDIR
            Call un.WaitForCopy
        ${EndIf}
    ${Else}
        ${GetOptions} $R0 "/K2RESULT=" $ResultPath
    ${EndIf}
    InitPluginsDir
    !insertmacro K2_OPEN_LOG "Kelvarn 2 Uninstall.log"
    Call un.OneAtATime
    SetShellVarContext all
    ReadRegStr $0 HKLM "${K2_ENTRY}" "InstallLocation"
    ReadRegStr $1 HKLM "${K2_ENTRY}" "InstanceGUID"
    !insertmacro K2_LOG "Folder '$INSTDIR'; the entry names '$0', instance '$1'"
    StrCpy $R6 0
    !insertmacro K2_FOR_EACH_FILE K2_FIND_FILE
    StrLen $2 "$INSTDIR"
    ${If} $2 < 4
        StrCpy $R9 "$\"$INSTDIR$\" is not a folder ${K2_NAME} could be installed in."
        Goto refuse
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\${K2_MARKER}"
        ReadINIStr $Instance "$INSTDIR\${K2_MARKER}" "Kelvarn 2" "Instance"
        ReadINIStr $ProfileOwned "$INSTDIR\${K2_MARKER}" "Kelvarn 2" "OwnsProfile"
    ${ElseIf} $1 == ""
        !insertmacro K2_LOG "Nothing to remove."
        MessageBox MB_ICONINFORMATION "${K2_NAME} is not installed on this computer (it was \
            already uninstalled). There is nothing to remove." /SD IDOK
        Push 0
        Call un.Report
        Quit
    ${ElseIf} $0 == $INSTDIR
    ${AndIf} $R6 == 0
        StrCpy $Instance $1 ; the game's files were deleted by hand
        StrCpy $ProfileOwned 1
    ${Else}
        StrCpy $R9 "$INSTDIR does not hold the ${K2_NAME} that this uninstaller installed."
        Goto refuse
    ${EndIf}
    StrCpy $KeepProfile 1
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVEPROFILE" $1
    ${IfNot} ${Errors}
        StrCpy $KeepProfile 0
    ${EndIf}
    Call un.WaitForTheGame
    ${If} $R9 != ""
        Push $R9
        Call un.Report
        Quit
    ${EndIf}
    Return
    refuse:
    !insertmacro K2_LOG "Refused: $R9"
    MessageBox MB_ICONSTOP "$R9$\r$\n$\r$\nNothing was removed. The details are in $LogPath." \
        /SD IDOK
    Push 2
    Call un.Report
    Quit
FunctionEnd

!macro K2_CHECK_GONE NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        !insertmacro K2_LOG "Could not remove $INSTDIR\${NAME}."
        StrCpy $R7 "$R7$\r$\n$INSTDIR\${NAME}"
    ${EndIf}
!macroend

Section "Uninstall"
    SetShellVarContext all
    ; The uninstaller carries its own GameSetup: the installed one may be gone.
    File "/oname=$PLUGINSDIR\GameSetup.exe" "${K2_BIN_DIR}/GameSetup.exe"
    SetOutPath "$TEMP"
    ${IfNot} ${FileExists} "$INSTDIR\Kelvarn2.exe"
        !insertmacro K2_LOG "The game's files in $INSTDIR were already removed; removing its \
            registration, tasks, shortcut and entry."
    ${EndIf}
    ${If} $ProfileOwned != 1
        StrCpy $KeepProfile 1 ; the folder had a profile folder of its own before the game
    ${ElseIf} ${FileExists} "$INSTDIR\profile\*.*"
    ${AndIf} $KeepProfile == 1
        RMDir "$INSTDIR\profile" ; empty: the player never played
        ${If} ${FileExists} "$INSTDIR\profile\*.*"
            MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove your logs and saved \
                games in $INSTDIR\profile?" /SD IDNO IDNO +2
            StrCpy $KeepProfile 0
        ${EndIf}
    ${EndIf}
    ${If} $KeepProfile == 0
        RMDir /r "$INSTDIR\profile"
    ${EndIf}
    DetailPrint "Removing ${K2_NAME} from the Games folder"
    ${If} $Instance != ""
        !insertmacro K2_GAMESETUP 'remove-tasks $Instance'
        !insertmacro K2_GAMESETUP 'unregister $Instance'
    ${EndIf}
    Delete "${K2_SHORTCUT}"
    ReadINIStr $0 "$INSTDIR\${K2_MARKER}" "Kelvarn 2" "DesktopShortcut"
    ${If} $0 == 1
        Delete "${K2_DESKTOP_SHORTCUT}"
    ${EndIf}
    DetailPrint "Removing the game's files"
    !insertmacro K2_FOR_EACH_FILE K2_DELETE
    Delete "$INSTDIR\${K2_WEBSITE}"
    Delete "$INSTDIR\${K2_MARKER}"
    ReadRegStr $0 HKLM "${K2_ENTRY}" "InstanceGUID"
    ${If} $0 == $Instance
        DeleteRegKey HKLM "${K2_ENTRY}"
    ${EndIf}
    StrCpy $R7 ""
    !insertmacro K2_FOR_EACH_FILE K2_CHECK_GONE
    ${If} $R7 != ""
        MessageBox MB_ICONEXCLAMATION "Some of ${K2_NAME}'s files could not be removed:$R7$\r$\n\
            $\r$\nThe details are in $LogPath." /SD IDOK
        Push 2
    ${Else}
        ${If} ${FileExists} "$INSTDIR\profile\*.*"
            DetailPrint "Your logs and saved games were kept in $INSTDIR\profile."
            MessageBox MB_ICONINFORMATION "${K2_NAME} was removed. Your logs and saved games were \
                kept in $INSTDIR\profile." /SD IDOK
        ${EndIf}
        Push 0
    ${EndIf}
    ; A script may install again the moment the call returns, and a file deleted after that would
    ; be the new Uninstall.exe: the running uninstaller's file leaves the folder now (a running
    ; program's file may be renamed), and is deleted once the uninstaller the caller waits for has
    ; ended. Where it cannot move (another drive), it is deleted then, in place.
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\Uninstall.exe", w "$PLUGINSDIR\Uninstall.exe", \
        i 0) i .r0 ?e'
    Pop $1
    ${If} $0 <> 0
        RMDir "$INSTDIR"
    ${Else}
        !insertmacro K2_LOG "Could not move $INSTDIR\Uninstall.exe aside (error $1)."
    ${EndIf}
    Call un.Report
    Delete "$PLUGINSDIR\Uninstall.exe"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
