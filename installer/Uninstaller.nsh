; The uninstaller: the copy of itself that does the work, and the removal of what the record lists.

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
    StrCpy $4 ${K2_FAILED}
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

; $R6 becomes 1 when a file named like one of the game's is in the folder.
!macro K2_FIND_FILE NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        StrCpy $R6 1
    ${EndIf}
!macroend

; The uninstaller's own folder is the game's: it must hold this setup's record, reached through no
; link, and the record must name the instance the Add/Remove entry names, which is the one acted
; on. Without a record, the entry's instance is removed only where the entry names this folder and
; the game's files are gone.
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
    Call un.OneAtATime
    Pop $R9
    !insertmacro K2_OPEN_LOG "Kelvarn 2 Uninstall.log"
    ${If} $R9 != ""
        StrCpy $R9 "${K2_NO_MUTEX} (error $R9)."
        Goto refuse
    ${EndIf}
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
    Push $INSTDIR
    Call un.PathKind
    Pop $2
    ${If} $2 == "link"
        StrCpy $R9 "$INSTDIR is a link, which ${K2_NAME} never follows."
        Goto refuse
    ${EndIf}
    Push "$INSTDIR\${K2_RECORD}"
    Call un.PathKind
    Pop $2
    ${If} $2 != "none"
        Push $1
        Call un.ReadRecord
        Pop $R9
        ${If} $R9 != ""
            StrCpy $R9 "$R9."
            Goto refuse
        ${EndIf}
        StrCpy $Instance $1
        ReadINIStr $ProfileOwned "${K2_RECORD_COPY}" "${K2_SECTION}" "OwnsProfile"
    ${ElseIf} $1 == ""
        !insertmacro K2_LOG "Nothing to remove."
        MessageBox MB_ICONINFORMATION "${K2_NAME} is not installed on this computer (it was \
            already uninstalled). There is nothing to remove." /SD IDOK
        Push ${K2_DONE}
        Call un.Report
        Quit
    ${ElseIf} $0 == $INSTDIR
    ${AndIf} $R6 == 0
        ; The game's files were deleted by hand, and the record with them: what it made is not
        ; known, so the profile folder stays.
        StrCpy $Instance $1
        StrCpy $ProfileOwned 0
    ${Else}
        StrCpy $R9 "$INSTDIR does not hold the ${K2_NAME} that this uninstaller installed."
        Goto refuse
    ${EndIf}
    ReadRegStr $TopFolder HKLM "${K2_ENTRY_RECORD}" "TopFolder"
    StrCpy $KeepProfile 1
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVEPROFILE" $1
    ${IfNot} ${Errors}
        StrCpy $KeepProfile 0
    ${EndIf}
    Call un.WaitForTheGame
    Pop $R9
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
    Push ${K2_FAILED}
    Call un.Report
    Quit
FunctionEnd

; A file of the game's names still there, listed or not, is one the uninstall could not remove.
!macro K2_CHECK_GONE NAME
    Push "$INSTDIR\${NAME}"
    Call un.PathKind
    Pop $0
    ${If} $0 == "file"
        !insertmacro K2_LOG "Could not remove $INSTDIR\${NAME}."
        StrCpy $R7 "$R7$\r$\n$INSTDIR\${NAME}"
    ${EndIf}
!macroend

; Removes the folder on the stack with what it holds, never entering or removing a link; what it
; could not remove goes to the log and to $R7.
Function un.RemoveTree
    Exch $0
    Push $1
    Push $2
    Push $0
    Call un.PathKind
    Pop $1
    ${If} $1 == "link"
        !insertmacro K2_LOG "$0 is a link, which ${K2_NAME} never follows: it was left as it is."
        StrCpy $R7 "$R7$\r$\n$0"
    ${ElseIf} $1 == "file"
        ClearErrors
        Delete "$0"
        ${If} ${Errors}
            !insertmacro K2_LOG "Could not remove $0."
            StrCpy $R7 "$R7$\r$\n$0"
        ${EndIf}
    ${ElseIf} $1 == "folder"
        FindFirst $1 $2 "$0\*.*"
        ${DoWhile} $2 != ""
            ${If} $2 != "."
            ${AndIf} $2 != ".."
                Push "$0\$2"
                Call un.RemoveTree
            ${EndIf}
            FindNext $1 $2
        ${Loop}
        FindClose $1
        ClearErrors
        RMDir "$0"
        ${If} ${Errors}
            !insertmacro K2_LOG "Could not remove $0."
        ${EndIf}
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
Section "Uninstall"
    SetShellVarContext all
    ; The uninstaller carries its own GameSetup: the installed one may be gone.
    File "/oname=$PLUGINSDIR\GameSetup.exe" "${K2_BIN_DIR}/GameSetup.exe"
    SetOutPath "$TEMP"
    ${IfNot} ${FileExists} "$INSTDIR\Kelvarn2.exe"
        !insertmacro K2_LOG "The game's files in $INSTDIR were already removed; removing its \
            registration, tasks, shortcut and entry."
    ${EndIf}
    StrCpy $R7 ""
    Push "$INSTDIR\profile"
    Call un.PathKind
    Pop $0
    ${If} $ProfileOwned != 1
        StrCpy $KeepProfile 1 ; the folder had a profile folder of its own before the game
    ${ElseIf} $0 == "folder"
    ${AndIf} $KeepProfile == 1
        RMDir "$INSTDIR\profile" ; empty: the player never played
        ${If} ${FileExists} "$INSTDIR\profile\*.*"
            MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove your logs and saved \
                games in $INSTDIR\profile?" /SD IDNO IDNO +2
            StrCpy $KeepProfile 0
        ${EndIf}
    ${EndIf}
    ${If} $KeepProfile == 0
        Push "$INSTDIR\profile"
        Call un.RemoveTree
    ${EndIf}
    DetailPrint "Removing ${K2_NAME} from the Games folder"
    ${If} $Instance != ""
        !insertmacro K2_GAMESETUP 'remove-tasks $Instance'
        !insertmacro K2_GAMESETUP 'unregister $Instance'
    ${EndIf}
    ReadRegDWORD $0 HKLM "${K2_ENTRY_RECORD}" "StartMenuShortcut"
    ${If} $0 == 1
        Delete "${K2_SHORTCUT}"
    ${EndIf}
    ReadRegDWORD $0 HKLM "${K2_ENTRY_RECORD}" "DesktopShortcut"
    ${If} $0 == 1
        Delete "${K2_DESKTOP_SHORTCUT}"
    ${EndIf}
    DetailPrint "Removing the game's files"
    !insertmacro K2_FOR_EACH_FILE K2_DELETE_OWNED
    !insertmacro K2_DELETE_OWNED "${K2_WEBSITE}"
    Delete "$INSTDIR\${K2_RECORD}"
    ReadRegStr $0 HKLM "${K2_ENTRY}" "InstanceGUID"
    ${If} $0 == $Instance
        DeleteRegKey HKLM "${K2_ENTRY}"
    ${EndIf}
    !insertmacro K2_FOR_EACH_FILE K2_CHECK_GONE
    !insertmacro K2_CHECK_GONE "${K2_WEBSITE}"
    ${If} $R7 != ""
        MessageBox MB_ICONEXCLAMATION "Some of ${K2_NAME}'s files could not be removed:$R7$\r$\n\
            $\r$\nThe details are in $LogPath." /SD IDOK
        Push ${K2_FAILED}
    ${Else}
        ${If} ${FileExists} "$INSTDIR\profile\*.*"
            DetailPrint "Your logs and saved games were kept in $INSTDIR\profile."
            MessageBox MB_ICONINFORMATION "${K2_NAME} was removed. Your logs and saved games were \
                kept in $INSTDIR\profile." /SD IDOK
        ${EndIf}
        Push ${K2_DONE}
    ${EndIf}
    ; A script may install again the moment the call returns, and a file deleted after that would
    ; be the new Uninstall.exe: the running uninstaller's file leaves the folder now (a running
    ; program's file may be renamed), and is deleted once the uninstaller the caller waits for has
    ; ended. Where it cannot move (another drive), it is deleted then, in place.
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\Uninstall.exe", w "$PLUGINSDIR\Uninstall.exe", \
        i 0) i .r0 ?e'
    Pop $1
    ${If} $0 <> 0
        Call un.RemoveMadeFolders
    ${Else}
        !insertmacro K2_LOG "Could not move $INSTDIR\Uninstall.exe aside (error $1)."
    ${EndIf}
    Call un.Report
    Delete "$PLUGINSDIR\Uninstall.exe"
    Delete "$INSTDIR\Uninstall.exe"
    Call un.RemoveMadeFolders
SectionEnd
