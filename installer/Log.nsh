; The log of every run: the technical detail goes there only; the player reads words. A run that
; fails says why there first.

!macro K2_LOG TEXT
    FileWriteUTF16LE $LogFile `${TEXT}$\r$\n`
!macroend

; The log's path: the one after /LOG=, else the default name in %TEMP%. A /D= option quoted whole
; comes last, and GetOptions would take it for the rest of the path before it.
!macro K2_LOG_PATH NAME
    ${GetParameters} $0
    ${WordFind} $0 ' "/D=' "+1{" $0
    ClearErrors
    ${GetOptions} $0 "/LOG=" $LogPath
    ${If} ${Errors}
    ${OrIf} $LogPath == ""
        StrCpy $LogPath "$TEMP\${NAME}"
    ${EndIf}
!macroend

; Opens the log at its end: runs one after another keep every run's lines, each after its header.
!macro K2_APPEND_LOG NAME
    !insertmacro K2_LOG_PATH "${NAME}"
    FileOpen $LogFile $LogPath a
    FileSeek $LogFile 0 END $0
    ${If} $0 == 0
        FileWriteUTF16LE /BOM $LogFile ""
    ${EndIf}
!macroend
!macro K2_OPEN_LOG NAME
    !insertmacro K2_APPEND_LOG "${NAME}"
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

; Ends the install as failed with the message on the stack; .onInstFailed undoes it.
Function Fail
    Pop $Failure
    !insertmacro K2_LOG "Failed: $Failure"
    SetErrorLevel ${K2_FAILED}
    Abort
FunctionEnd
!macro K2_CHECKED WHAT
    ${If} ${Errors}
        Push "${WHAT}"
        Call Fail
    ${EndIf}
!macroend
