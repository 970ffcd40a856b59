; Kelvarn 2's setup program. It copies the game, registers it with the Game Explorer for all users
; through GameSetup.exe (which falls back to the registry where there is no Game Explorer), adds
; the play and support tasks, a Start menu shortcut and the Add/Remove Programs entry, and its
; uninstaller takes all of it away again. The entry keeps the instance GUID: the Game Explorer's
; own lookup goes through WMI, which not every system offers, and uninstall and upgrade must reach
; the same instance.
;
; Exit codes of the setup and the uninstaller: 0 done (also "nothing to uninstall"), 1 cancelled,
; 2 failed or refused; everything it had done is undone then.
Unicode true
!include "${K2_BUILD_NSH}"
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include MUI2.nsh

!define K2_NAME "Kelvarn 2"
!define K2_ENTRY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${K2_NAME}"
!define K2_NULL_GUID "{00000000-0000-0000-0000-000000000000}"
!define K2_WEBSITE "${K2_PUBLISHER} on the web.url"
!define K2_SHORTCUT "$SMPROGRAMS\${K2_NAME}.lnk"

Name "${K2_NAME}"
OutFile "${K2_SETUP_FILE}"
InstallDir "$PROGRAMFILES\${K2_NAME}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${K2_NAME} ${K2_VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${K2_FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${K2_NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${K2_PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${K2_NAME} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${K2_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${K2_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${K2_PUBLISHER}"

Var Instance        ; the instance GUID: kept from the installed game, or the one register made
Var Installed       ; the installed version when this run upgrades it, else empty
Var KeepProfile     ; 1 unless the uninstaller was asked to remove the player's profile folder

!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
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
!macro K2_COPY NAME
    File "${K2_BIN_DIR}/${NAME}"
!macroend
!macro K2_DELETE NAME
    Delete "$INSTDIR\${NAME}"
!macroend

; Runs GameSetup with the arguments; $0 becomes its exit code ("error" when it could not start)
; and $1 what it printed.
!macro K2_GAMESETUP TOOL ARGS
    DetailPrint `GameSetup ${ARGS}`
    nsExec::ExecToStack '"${TOOL}" ${ARGS}'
    Pop $0
    Pop $1
!macroend

; Takes away the instance, the tasks, the shortcut, the entry and the copied files, leaving the
; player's profile folder. Shared by the uninstaller and by a setup that has to undo itself.
!macro K2_REMOVE UN
Function ${UN}RemoveGame
    Exch $2 ; GameSetup.exe to use
    ; Wine's console host of each GameSetup run outlives it a moment in the folder it inherited,
    ; and a folder that is some process's current folder cannot be removed.
    SetOutPath "$TEMP"
    ${If} $Instance != ""
        !insertmacro K2_GAMESETUP $2 'remove-tasks $Instance'
        !insertmacro K2_GAMESETUP $2 'unregister $Instance'
        ${If} $0 != 0
            DetailPrint "The instance $Instance was not registered any more: $1"
        ${EndIf}
    ${EndIf}
    Delete "${K2_SHORTCUT}"
    !insertmacro K2_FOR_EACH_FILE K2_DELETE
    Delete "$INSTDIR\${K2_WEBSITE}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${K2_ENTRY}"
    Pop $2
FunctionEnd
!macroend
!insertmacro K2_REMOVE ""
!insertmacro K2_REMOVE "un."

Function .onInit
    ReadRegStr $Installed HKLM "${K2_ENTRY}" "DisplayVersion"
    ${If} $Installed == ""
        Return
    ${EndIf}
    ${VersionCompare} "${K2_VERSION}" "$Installed" $0
    ${If} $0 == 2
        MessageBox MB_ICONSTOP "${K2_NAME} $Installed is installed, which is newer than this \
            setup (${K2_VERSION}). Nothing was changed." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    ; An upgrade goes where the game is, with the same instance, whatever /D said.
    ReadRegStr $Instance HKLM "${K2_ENTRY}" "InstanceGUID"
    ReadRegStr $0 HKLM "${K2_ENTRY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

Function SkipFolderOnUpgrade
    ${If} $Installed != ""
        Abort
    ${EndIf}
FunctionEnd

; Undoes this run and ends the setup with the message.
Function Fail
    Exch $3
    DetailPrint "$3"
    Push "$INSTDIR\GameSetup.exe"
    Call RemoveGame
    MessageBox MB_ICONSTOP "$3$\r$\n$\r$\nSetup has removed the files it had installed." /SD IDOK
    Pop $3
    SetErrorLevel 2
    Abort
FunctionEnd

Section "${K2_NAME}" SecGame
    SectionIn RO
    SetShellVarContext all
    ${If} $Installed != ""
        DetailPrint "Upgrading ${K2_NAME} $Installed to ${K2_VERSION} in $INSTDIR"
    ${EndIf}
    SetOutPath "$INSTDIR"
    !insertmacro K2_FOR_EACH_FILE K2_COPY
    WriteINIStr "$INSTDIR\${K2_WEBSITE}" "InternetShortcut" "URL" "${K2_PUBLISHER_URI}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    ; GameSetup runs from elsewhere, so that a failure can remove the folder (see RemoveGame).
    SetOutPath "$TEMP"

    ; An upgrade registers the new files under the same instance, with fresh tasks.
    StrCpy $4 ""
    ${If} $Instance != ""
        !insertmacro K2_GAMESETUP "$INSTDIR\GameSetup.exe" 'remove-tasks $Instance'
        !insertmacro K2_GAMESETUP "$INSTDIR\GameSetup.exe" 'unregister $Instance'
        StrCpy $4 " $Instance"
    ${EndIf}
    !insertmacro K2_GAMESETUP "$INSTDIR\GameSetup.exe" \
        'register --all "$INSTDIR\Kelvarn2.exe" "$INSTDIR"$4'
    ${If} $0 != 0
        Push "${K2_NAME} could not be registered with the Game Explorer (GameSetup exit code \
            $0):$\r$\n$1"
        Call Fail
    ${EndIf}
    ; Success prints "registered {GUID}"; a user barred by parental controls gets the null GUID.
    StrCpy $2 $1 11
    StrCpy $3 $1 38 11
    ${If} $2 != "registered "
        Push "GameSetup did not report a registration:$\r$\n$1"
        Call Fail
    ${EndIf}
    ${If} $3 == "${K2_NULL_GUID}"
        Push "Parental controls do not allow this user to install ${K2_NAME}. Ask the person who \
            set them up to allow the game, or to install it."
        Call Fail
    ${EndIf}
    StrCpy $Instance $3

    !insertmacro K2_GAMESETUP "$INSTDIR\GameSetup.exe" \
        'add-task --all $Instance --play 0 "${K2_NAME}" "$INSTDIR\Kelvarn2.exe"'
    ${If} $0 != 0
        Push "The play task could not be added (GameSetup exit code $0):$\r$\n$1"
        Call Fail
    ${EndIf}
    !insertmacro K2_GAMESETUP "$INSTDIR\GameSetup.exe" \
        'add-task --all $Instance --support 0 "${K2_PUBLISHER}" "$INSTDIR\${K2_WEBSITE}"'
    ${If} $0 != 0
        Push "The support task could not be added (GameSetup exit code $0):$\r$\n$1"
        Call Fail
    ${EndIf}

    SetOutPath "$INSTDIR" ; the shortcut's working folder
    CreateShortCut "${K2_SHORTCUT}" "$INSTDIR\Kelvarn2.exe"

    WriteRegStr HKLM "${K2_ENTRY}" "DisplayName" "${K2_NAME}"
    WriteRegStr HKLM "${K2_ENTRY}" "DisplayVersion" "${K2_VERSION}"
    WriteRegStr HKLM "${K2_ENTRY}" "Publisher" "${K2_PUBLISHER}"
    WriteRegStr HKLM "${K2_ENTRY}" "URLInfoAbout" "${K2_PUBLISHER_URI}"
    WriteRegStr HKLM "${K2_ENTRY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${K2_ENTRY}" "DisplayIcon" "$INSTDIR\Kelvarn2.exe,0"
    WriteRegStr HKLM "${K2_ENTRY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${K2_ENTRY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegStr HKLM "${K2_ENTRY}" "InstanceGUID" "$Instance"
    WriteRegDWORD HKLM "${K2_ENTRY}" "NoModify" 1
    WriteRegDWORD HKLM "${K2_ENTRY}" "NoRepair" 1
    SectionGetSize ${SecGame} $0
    WriteRegDWORD HKLM "${K2_ENTRY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
    ReadRegStr $0 HKLM "${K2_ENTRY}" "DisplayName"
    ${If} $0 == ""
        MessageBox MB_ICONINFORMATION "${K2_NAME} is not installed on this computer (it was \
            already uninstalled). There is nothing to remove." /SD IDOK
        SetErrorLevel 0
        Quit
    ${EndIf}
    ReadRegStr $Instance HKLM "${K2_ENTRY}" "InstanceGUID"
    ; The entry knows where the game is, also when this uninstaller runs from a copy elsewhere.
    ReadRegStr $0 HKLM "${K2_ENTRY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
    StrCpy $KeepProfile 1
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVEPROFILE" $1
    ${IfNot} ${Errors}
        StrCpy $KeepProfile 0
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    ; The uninstaller carries its own GameSetup: the installed one may be gone.
    InitPluginsDir
    File "/oname=$PLUGINSDIR\GameSetup.exe" "${K2_BIN_DIR}/GameSetup.exe"
    ${IfNot} ${FileExists} "$INSTDIR\Kelvarn2.exe"
        DetailPrint "The game's files in $INSTDIR were already removed; removing its \
            registration, tasks, shortcut and entry."
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\profile\*.*"
    ${AndIf} $KeepProfile == 1
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove your logs and saved \
            games in $INSTDIR\profile?" /SD IDNO IDNO +2
        StrCpy $KeepProfile 0
    ${EndIf}
    ${If} $KeepProfile == 0
        RMDir /r "$INSTDIR\profile"
    ${EndIf}
    Push "$PLUGINSDIR\GameSetup.exe"
    Call un.RemoveGame
    ${If} ${FileExists} "$INSTDIR\profile\*.*"
        DetailPrint "Your logs and saved games were kept in $INSTDIR\profile."
        MessageBox MB_ICONINFORMATION "${K2_NAME} was removed. Your logs and saved games were \
            kept in $INSTDIR\profile." /SD IDOK
    ${EndIf}
SectionEnd
