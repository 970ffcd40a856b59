; A failed install undoes itself: a new install leaves nothing, an upgrade puts the installed
; version back with its registration, tasks and entry, and says what it could not put back.

!macro K2_BACK_UP NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        ClearErrors
        CopyFiles /SILENT "$INSTDIR\${NAME}" "$PLUGINSDIR\old\${NAME}"
        !insertmacro K2_CHECKED "Setup could not keep a copy of $INSTDIR\${NAME}."
    ${EndIf}
!macroend
; The installed version's file back, or the new one away where there was none; $Lost gathers
; what did not come back.
!macro K2_RESTORE NAME
    ${If} ${FileExists} "$PLUGINSDIR\old\${NAME}"
        ClearErrors
        CopyFiles /SILENT "$PLUGINSDIR\old\${NAME}" "$INSTDIR\${NAME}"
        ${If} ${Errors}
            !insertmacro K2_LOG "Could not put back $INSTDIR\${NAME}."
            StrCpy $Lost "$Lost$\r$\n$INSTDIR\${NAME}"
        ${EndIf}
    ${Else}
        Delete "$INSTDIR\${NAME}"
    ${EndIf}
!macroend

!macro K2_ADD_TASKS
    !insertmacro K2_GAMESETUP 'add-task --all $Instance --play 0 "${K2_NAME}" "$INSTDIR\Kelvarn2.exe"'
    ${If} $0 == 0
        !insertmacro K2_GAMESETUP \
            'add-task --all $Instance --support 0 "${K2_PUBLISHER}" "$INSTDIR\${K2_WEBSITE}"'
    ${EndIf}
!macroend

; Puts the computer back as it was before this run.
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
    !insertmacro K2_KEEP_RECORD
    ${If} $Installed == ""
        ReadRegDWORD $0 HKLM "${K2_ENTRY_RECORD}" "StartMenuShortcut"
        ${If} $0 == 1
            Delete "${K2_SHORTCUT}"
        ${EndIf}
        !insertmacro K2_FOR_EACH_FILE K2_DELETE_OWNED
        !insertmacro K2_FOR_EACH_WRITTEN K2_DELETE_OWNED
        Delete "$INSTDIR\${K2_RECORD}"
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
            ${If} $0 != 0
                !insertmacro K2_LOG "${K2_NAME} $Installed could not be added to the Games \
                    folder again."
                StrCpy $Lost "$Lost$\r$\nits place in the Games folder"
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ${If} $MadeProfile == 1
        RMDir "$INSTDIR\profile"
    ${EndIf}
    ${If} $Installed == ""
        Call RemoveMadeFolders
    ${EndIf}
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
    ${ElseIf} $Lost == ""
        StrCpy $0 "${K2_NAME} $Installed is installed as it was."
    ${Else}
        StrCpy $0 "Setup put ${K2_NAME} $Installed back, but not:$Lost$\r$\n$\r$\nRun this setup \
            again to finish the update."
    ${EndIf}
    !insertmacro K2_LOG "$0"
    MessageBox MB_ICONSTOP "$Failure$\r$\n$\r$\n$0 The details are in $LogPath." /SD IDOK
    FileClose $LogFile
FunctionEnd
