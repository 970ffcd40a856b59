; The record of ownership in the game's folder, ${K2_RECORD}: what this install made there.
; [Kelvarn 2] holds the instance (written first), the version and whether it made the profile
; folder (OwnsProfile), [Owned] each file by its name below the folder. What it made outside the
; folder, the folders above its files (the topmost one, TopFolder) and the shortcuts, is kept
; beside the Add/Remove entry (${K2_ENTRY_RECORD}), which only an administrator can write, with
; the instance. Rollback and uninstall remove only what they list, an upgrade adds to them, and a
; file of the game's names that the record does not list is another program's. Each entry is
; written before the thing is made: a run ended half-way leaves a record of all it may have made.

!macro K2_OWN NAME
    ClearErrors
    WriteINIStr "$INSTDIR\${K2_RECORD}" "Owned" "${NAME}" 1
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${K2_RECORD}."
!macroend

; A copy of the record for the removal, which takes the record itself before it is done.
!define K2_RECORD_COPY "$PLUGINSDIR\record.ini"
!macro K2_KEEP_RECORD
    Delete "${K2_RECORD_COPY}"
    CopyFiles /SILENT "$INSTDIR\${K2_RECORD}" "${K2_RECORD_COPY}"
!macroend

!macro K2_OWN_PREVIOUS NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        WriteINIStr "${K2_RECORD_COPY}" "Owned" "${NAME}" 1
    ${EndIf}
!macroend

; Copies the record to ${K2_RECORD_COPY}, where the checks and the removal read it, when the
; instance the Add/Remove entry names (on the stack) vouches for it; says on the stack why it could
; not be read, or nothing. The entry is written by administrators only; the folder may be written
; by the player, so a record counts only where it names the entry's instance, is no link and is no
; larger than a record can be, and the uninstaller refuses one that does not. For the setup, a
; record that no entry vouches for makes no file its own (the copy stays empty), as no record
; does, and only a linked one is refused.
; The previous release's setup kept a record that lists no files, and the one before it kept none;
; where the entry names the instance (and keeps no record of this setup's beside it), the copy
; gains what those setups made: the files of their names and the player's profile folder, and
; $PreviousRecord becomes 1.
!macro K2_READ_RECORD UN
Function ${UN}ReadRecord
    Exch $0
    Push $1
    Push $2
    Push $3
    StrCpy $PreviousRecord 0
    Delete "${K2_RECORD_COPY}"
    StrCpy $3 "The record $INSTDIR\${K2_RECORD} could not be read"
    Push "$INSTDIR\${K2_RECORD}"
    Call ${UN}PathKind
    Pop $1
    ${If} $1 == "link"
        StrCpy $3 "$INSTDIR\${K2_RECORD} is a link, which ${K2_NAME} never follows: the record \
            cannot be read"
    ${ElseIf} $1 == "folder"
        StrCpy $3 "$3: it is a folder"
    ${ElseIf} $1 == "none"
        StrCpy $3 ""
        ReadRegStr $1 HKLM "${K2_ENTRY_RECORD}" "Instance"
        ${If} $0 != ""
        ${AndIf} $1 == ""
        ${AndIf} $Installed != ""
            !insertmacro K2_LOG "The game in $INSTDIR was installed by the setup of an earlier \
                release, which kept no record: what that setup installed is this install's."
            StrCpy $PreviousRecord 1
        ${EndIf}
    ${Else}
        FileOpen $1 "$INSTDIR\${K2_RECORD}" r
        FileSeek $1 0 END $2
        FileClose $1
        ${If} $2 > ${K2_RECORD_LIMIT}
            StrCpy $3 "$3: it has $2 bytes, more than a record can hold (${K2_RECORD_LIMIT})"
        ${Else}
            CopyFiles /SILENT "$INSTDIR\${K2_RECORD}" "${K2_RECORD_COPY}"
            ReadINIStr $1 "${K2_RECORD_COPY}" "${K2_SECTION}" "Instance"
            StrLen $2 $1
            ${If} $2 != 38
                StrCpy $3 "$3: it names no instance"
            ${ElseIf} $1 != $0
                ${If} $0 == ""
                    StrCpy $3 "The record $INSTDIR\${K2_RECORD} names instance $1, which no \
                        Add/Remove entry names"
                ${Else}
                    StrCpy $3 "The record $INSTDIR\${K2_RECORD} names instance $1, not the \
                        installed $0"
                ${EndIf}
            ${Else}
                StrCpy $3 ""
                System::Call 'kernel32::GetPrivateProfileSectionW(w "Owned", w .r1, \
                    i ${NSIS_MAX_STRLEN}, w "${K2_RECORD_COPY}") i .r2'
                ${If} $2 == 0
                    !insertmacro K2_LOG "The record is the previous setup's, of instance $0: \
                        what that setup installed is this install's."
                    StrCpy $PreviousRecord 1
                ${EndIf}
            ${EndIf}
        ${EndIf}
    ${EndIf}
    !if "${UN}" == ""
        ; The setup's own refusals are the links; any other record it cannot vouch for is none.
        ${If} $3 != ""
            !insertmacro K2_LOG "$3: it makes no file ${K2_NAME}'s."
            Delete "${K2_RECORD_COPY}"
            StrCpy $PreviousRecord 0
            Push "$INSTDIR\${K2_RECORD}"
            Call PathKind
            Pop $1
            ${If} $1 != "link"
                StrCpy $3 ""
            ${EndIf}
        ${EndIf}
    !endif
    ${If} $PreviousRecord == 1
        ${IfNot} ${FileExists} "${K2_RECORD_COPY}"
            WriteINIStr "${K2_RECORD_COPY}" "${K2_SECTION}" "Instance" $0
            WriteINIStr "${K2_RECORD_COPY}" "${K2_SECTION}" "OwnsProfile" 1
        ${EndIf}
        !insertmacro K2_FOR_EACH_PREVIOUS K2_OWN_PREVIOUS
    ${EndIf}
    StrCpy $0 $3
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro K2_READ_RECORD ""
!insertmacro K2_READ_RECORD "un."

; An upgrade of an earlier setup's install keeps its record in the new form, in the folder and
; beside the entry, written before anything of the install changes: that setup made the game's
; folder (its uninstaller removed it once empty) and the Start menu shortcut.
!macro K2_CONVERT_RECORD
    ${If} $PreviousRecord == 1
        ClearErrors
        CopyFiles /SILENT "${K2_RECORD_COPY}" "$INSTDIR\${K2_RECORD}"
        !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${K2_RECORD}."
        StrCpy $TopFolder $INSTDIR
        ClearErrors
        WriteRegStr HKLM "${K2_ENTRY_RECORD}" "Instance" $Instance
        WriteRegStr HKLM "${K2_ENTRY_RECORD}" "TopFolder" $TopFolder
        WriteRegDWORD HKLM "${K2_ENTRY_RECORD}" "StartMenuShortcut" 1
        !insertmacro K2_CHECKED "Setup could not write ${K2_NAME}'s Add/Remove Programs entry."
    ${EndIf}
!macroend

; Deletes the file when the record lists it and it is a file, not a link or a folder in its
; place, which stays and is named in the log and in $R7.
!macro K2_DELETE_OWNED NAME
    ReadINIStr $0 "${K2_RECORD_COPY}" "Owned" "${NAME}"
    ${If} $0 == 1
        Push "$INSTDIR\${NAME}"
        !ifdef __UNINSTALL__
            Call un.NotAFile
        !else
            Call NotAFile
        !endif
        Pop $0
        ${If} $0 == ""
            Delete "$INSTDIR\${NAME}"
        ${Else}
            !insertmacro K2_LOG "$0: it was left as it is."
            StrCpy $R7 "$R7$\r$\n$INSTDIR\${NAME}"
        ${EndIf}
    ${EndIf}
!macroend

; Says on the stack why the setup may not write the first path of the game's names in $INSTDIR
; that is not its own: a link or a folder in its place, or a file the record read does not list;
; else nothing.
!macro K2_CHECK_OWNED NAME
    ${If} $R9 == ""
        Push "$INSTDIR\${NAME}"
        Call NotAFile
        Pop $R9
    ${EndIf}
    ${If} $R9 == ""
    ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
        ReadINIStr $0 "${K2_RECORD_COPY}" "Owned" "${NAME}"
        ${If} $0 != 1
            StrCpy $R9 "$INSTDIR\${NAME} is another program's file, which ${K2_NAME} would \
                overwrite: choose another folder"
        ${EndIf}
    ${EndIf}
!macroend
!macro K2_CHECK_WRITTEN_OWNED NAME
    !if "${NAME}" != "${K2_RECORD}"
        !insertmacro K2_CHECK_OWNED "${NAME}"
    !endif
!macroend
Function FindForeignFile
    Push $R9
    StrCpy $R9 ""
    ; The folder, and the profile folder the setup may grant the Users group, are reached
    ; through no link: the nearest part of the path that exists is a folder of its own.
    StrCpy $0 "$INSTDIR"
    ${DoUntil} ${FileExists} "$0\*.*"
        ${GetParent} "$0" $0
    ${LoopUntil} $0 == ""
    ${ForEach} $1 0 1 + 1
        ${If} $1 == 1
            StrCpy $0 "$INSTDIR\profile"
        ${EndIf}
        Push $0
        Call PathKind
        Pop $2
        ${If} $2 == "link"
        ${AndIf} $R9 == ""
            StrCpy $R9 "$0 is a link, which ${K2_NAME} never follows"
        ${EndIf}
    ${Next}
    !insertmacro K2_FOR_EACH_FILE K2_CHECK_OWNED
    !insertmacro K2_FOR_EACH_WRITTEN K2_CHECK_WRITTEN_OWNED
    ${If} $R9 == ""
        Push "$INSTDIR\${K2_RECORD}"
        Call NotAFile
        Pop $R9
    ${EndIf}
    Exch $R9
FunctionEnd

; Makes $INSTDIR and the folders above it that are missing; the topmost one it made goes on record
; beside the entry (an upgrade keeps the one its install made) before any is made.
Function MakeFolder
    StrCpy $0 "$INSTDIR"
    StrCpy $1 ""
    ${DoUntil} ${FileExists} "$0\*.*"
        StrCpy $1 $0
        ${GetParent} "$0" $0
    ${LoopUntil} $0 == ""
    ${If} $1 != ""
        StrCpy $TopFolder $1
        ClearErrors
        WriteRegStr HKLM "${K2_ENTRY_RECORD}" "TopFolder" $TopFolder
        !insertmacro K2_CHECKED "Setup could not write ${K2_NAME}'s Add/Remove Programs entry."
    ${Else}
        ReadRegStr $TopFolder HKLM "${K2_ENTRY_RECORD}" "TopFolder"
    ${EndIf}
    ClearErrors
    CreateDirectory "$INSTDIR"
    !insertmacro K2_CHECKED "Setup could not make $INSTDIR."
FunctionEnd

; Removes $INSTDIR and the folders above it up to $TopFolder, the topmost this install made, where
; they are empty; never a link, nor a folder that is not $INSTDIR or above it.
!macro K2_REMOVE_MADE_FOLDERS UN
Function ${UN}RemoveMadeFolders
    StrLen $1 $TopFolder
    StrCpy $2 $INSTDIR $1
    StrCpy $3 $INSTDIR 1 $1
    ${If} $TopFolder == ""
    ${OrIf} $2 != $TopFolder
        Return
    ${EndIf}
    ${If} $3 != ""
    ${AndIf} $3 != "\"
        Return
    ${EndIf}
    StrCpy $0 $INSTDIR
    ${Do}
        Push $0
        Call ${UN}PathKind
        Pop $1
        ${IfThen} $1 != "folder" ${|} ${ExitDo} ${|}
        ClearErrors
        RMDir $0
        ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
        ${IfThen} $0 == $TopFolder ${|} ${ExitDo} ${|}
        ${GetParent} $0 $0
    ${LoopUntil} $0 == ""
FunctionEnd
!macroend
!insertmacro K2_REMOVE_MADE_FOLDERS ""
!insertmacro K2_REMOVE_MADE_FOLDERS "un."
