; Kelvarn 2's setup program. It copies the game, registers it with the Game Explorer for all users
; through GameSetup.exe (which falls back to the registry where there is no Game Explorer), adds
; the play and support tasks, a Start menu shortcut and the Add/Remove Programs entry, and its
; uninstaller takes all of it away again. The entry keeps the instance GUID: the Game Explorer's
; own lookup goes through WMI, which not every system offers, and uninstall and upgrade must reach
; the same instance. What it made is on record in the game's folder and beside the entry
; (Ownership.nsh), and only that is ever removed. Its exit codes are named in Definitions.nsh.
Unicode true
!addincludedir "${__FILEDIR__}"
!include "${K2_BUILD_NSH}"
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include MUI2.nsh
!include nsDialogs.nsh
!include Definitions.nsh

Name "${K2_NAME}"
OutFile "${K2_SETUP_FILE}"
InstallDir "$PROGRAMFILES\${K2_NAME}"
RequestExecutionLevel admin
; A drive's top folder reaches the checks, which refuse it in words and in the log.
AllowRootDirInstall true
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
Var Lost            ; what a rollback could not put back, one line each
Var PreviousRecord  ; 1 when the folder's record is the previous release's setup's, to convert
Var LogFile
Var LogPath
Var FinishTitle
Var Outer           ; the uninstaller: the process id of the one the caller waits for, if any
Var ResultPath      ; where this uninstaller tells that one its exit code
Var TopFolder       ; the topmost folder this install made: its own, or one above it
Var FinishText

!include Log.nsh
!include Paths.nsh
!include PlayerPages.nsh
!include Ownership.nsh
!include Rollback.nsh
!include Checks.nsh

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

Function .onInit
    InitPluginsDir
    Call OneAtATime
    Pop $R9
    !insertmacro K2_OPEN_LOG "Kelvarn 2 Setup.log"
    ${If} $R9 != ""
        Push ${K2_FAILED}
        Push "${K2_NO_MUTEX} (error $R9)."
        Call Refuse
    ${EndIf}
    File "/oname=$PLUGINSDIR\GameSetup.exe" "${K2_BIN_DIR}/GameSetup.exe"
    ReadRegStr $Installed HKLM "${K2_ENTRY}" "DisplayVersion"
    ReadRegStr $Instance HKLM "${K2_ENTRY}" "InstanceGUID"
    ${If} $Installed != ""
        ${VersionCompare} "${K2_VERSION}" "$Installed" $1
        ${If} $1 == 2
            Push ${K2_FAILED}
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

!macro K2_COPY NAME
    !insertmacro K2_OWN "${NAME}"
    ClearErrors
    File "${K2_BIN_DIR}/${NAME}"
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${NAME}."
!macroend

Section "${K2_NAME}" SecGame
    SectionIn RO
    SetShellVarContext all
    StrCpy $Stage ""
    Push $INSTDIR
    Call CheckFolder
    Pop $0
    ${If} $0 != ""
        Push ${K2_FAILED}
        Push $0
        Call Refuse
    ${EndIf}
    Call WaitForTheGame
    Pop $R9
    ${If} $R9 != ""
        Push $R9
        Push "${K2_NAME} is in use. Close the game, then run the setup again."
        Call Refuse
    ${EndIf}
    Call CheckSpace
    Push $Instance
    Call ReadRecord
    Pop $R9
    ${If} $R9 == ""
        Call FindForeignFile
        Pop $R9
    ${EndIf}
    ${If} $R9 != ""
        Push ${K2_FAILED}
        Push "$R9."
        Call Refuse
    ${EndIf}

    ${If} $Installed != ""
        DetailPrint "Updating ${K2_NAME} $Installed to ${K2_VERSION} in $INSTDIR"
        CreateDirectory "$PLUGINSDIR\old"
        !insertmacro K2_FOR_EACH_FILE K2_BACK_UP
        !insertmacro K2_FOR_EACH_WRITTEN K2_BACK_UP
    ${EndIf}
    StrCpy $Stage "copying"
    !insertmacro K2_CONVERT_RECORD
    ${If} ${FileExists} "${K2_RECORD_COPY}"
        ReadINIStr $ProfileOwned "${K2_RECORD_COPY}" "${K2_SECTION}" "OwnsProfile"
    ${ElseIfNot} ${FileExists} "$INSTDIR\profile\*.*"
        StrCpy $ProfileOwned 1
    ${Else}
        StrCpy $ProfileOwned 0 ; the folder's own, from before this game
    ${EndIf}
    ${If} $ProfileOwned != 1
        StrCpy $ProfileOwned 0
    ${EndIf}
    ; The instance is on record beside the entry before anything is made, so that a run ended
    ; half-way is finished by the next one under the same instance, and the record it leaves in
    ; the folder is vouched for.
    ${If} $Instance == ""
        System::Call 'ole32::CoCreateGuid(g .r0) i .r1'
        StrCpy $Instance $0
    ${EndIf}
    ${If} $Installed == ""
        ClearErrors
        WriteRegStr HKLM "${K2_ENTRY}" "InstanceGUID" "$Instance"
        WriteRegStr HKLM "${K2_ENTRY}" "InstallLocation" "$INSTDIR"
        WriteRegStr HKLM "${K2_ENTRY_RECORD}" "Instance" "$Instance"
        !insertmacro K2_CHECKED "Setup could not write ${K2_NAME}'s Add/Remove Programs entry."
    ${EndIf}
    Call MakeFolder
    ; A record no entry vouched for is not this install's: it starts anew.
    ${IfNot} ${FileExists} "${K2_RECORD_COPY}"
        Delete "$INSTDIR\${K2_RECORD}"
    ${EndIf}
    ClearErrors
    WriteINIStr "$INSTDIR\${K2_RECORD}" "${K2_SECTION}" "Instance" "$Instance"
    WriteINIStr "$INSTDIR\${K2_RECORD}" "${K2_SECTION}" "Version" "${K2_VERSION}"
    WriteINIStr "$INSTDIR\${K2_RECORD}" "${K2_SECTION}" "OwnsProfile" "$ProfileOwned"
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${K2_RECORD}."
    SetOutPath "$INSTDIR"
    !insertmacro K2_FOR_EACH_FILE K2_COPY
    !insertmacro K2_OWN "${K2_WEBSITE}"
    ClearErrors
    WriteINIStr "$INSTDIR\${K2_WEBSITE}" "InternetShortcut" "URL" "${K2_PUBLISHER_URI}"
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${K2_WEBSITE}."
    !insertmacro K2_OWN "Uninstall.exe"
    ClearErrors
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\Uninstall.exe."
    ${If} $ProfileOwned == 1
    ${AndIfNot} ${FileExists} "$INSTDIR\profile\*.*"
        ClearErrors
        CreateDirectory "$INSTDIR\profile"
        !insertmacro K2_CHECKED "Setup could not make $INSTDIR\profile."
        StrCpy $MadeProfile 1
        Call GrantUsersTheProfile
    ${EndIf}
    SetOutPath "$TEMP"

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
    ClearErrors
    WriteRegDWORD HKLM "${K2_ENTRY_RECORD}" "StartMenuShortcut" 1
    !insertmacro K2_CHECKED "Setup could not write ${K2_NAME}'s Add/Remove Programs entry."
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


Function .onInstSuccess
    !insertmacro K2_LOG "Done."
    FileClose $LogFile
FunctionEnd

!include Uninstaller.nsh
