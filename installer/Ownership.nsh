; The record of ownership, the marker in the game's folder: what this install made there and
; around it. [Owned] lists each file by its name below the folder, [Folders] the folders it made
; (1 the game's own, then the ones above it, deepest first), [Kelvarn 2] the instance, the
; version, the profile folder (OwnsProfile) and the shortcuts. Rollback and uninstall remove only
; what it lists, an upgrade adds to it, and a file of the game's names that it does not list is
; another program's. Each entry is written before the thing is made: a run ended half-way leaves
; a record of all it may have made.

!macro K2_OWN NAME
    ClearErrors
    WriteINIStr "$INSTDIR\${K2_MARKER}" "Owned" "${NAME}" 1
    !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${K2_MARKER}."
!macroend

; A copy of the record for the removal, which takes the marker itself before it is done.
!define K2_RECORD "$PLUGINSDIR\record.ini"
!macro K2_KEEP_RECORD
    Delete "${K2_RECORD}"
    CopyFiles /SILENT "$INSTDIR\${K2_MARKER}" "${K2_RECORD}"
!macroend

!macro K2_OWN_PREVIOUS NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        WriteINIStr "${K2_RECORD}" "Owned" "${NAME}" 1
    ${EndIf}
!macroend

; Copies the record to ${K2_RECORD}, where the checks and the removal read it. The previous
; release's setup kept a record that lists no files; where the entry names its instance (on the
; stack), the copy gains what that setup made: the files of its names, the game's folder (its
; uninstaller removed it once empty) and the Start menu shortcut, and $PreviousRecord becomes 1.
; Any other record is read as it is: a marker of another instance stays another program's.
!macro K2_READ_RECORD UN
Function ${UN}ReadRecord
    Exch $0
    Push $1
    Push $2
    Push $3
    StrCpy $PreviousRecord 0
    !insertmacro K2_KEEP_RECORD
    ReadINIStr $1 "${K2_RECORD}" "Kelvarn 2" "Instance"
    System::Call 'kernel32::GetPrivateProfileSectionW(w "Owned", w .r3, i ${NSIS_MAX_STRLEN}, \
        w "${K2_RECORD}") i .r2'
    ${If} $0 != ""
    ${AndIf} $1 == $0
    ${AndIf} $2 == 0
        !insertmacro K2_LOG "The record is the previous setup's, of instance $0: what that setup \
            installed is this install's."
        !insertmacro K2_FOR_EACH_PREVIOUS K2_OWN_PREVIOUS
        WriteINIStr "${K2_RECORD}" "Kelvarn 2" "StartMenuShortcut" 1
        WriteINIStr "${K2_RECORD}" "Folders" "1" "$INSTDIR"
        WriteINIStr "${K2_RECORD}" "Folders" "Count" 1
        StrCpy $PreviousRecord 1
    ${EndIf}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro K2_READ_RECORD ""
!insertmacro K2_READ_RECORD "un."

; An upgrade of the previous setup's install keeps its record in the new form, written before
; anything of the install changes.
!macro K2_CONVERT_RECORD
    ${If} $PreviousRecord == 1
        ClearErrors
        CopyFiles /SILENT "${K2_RECORD}" "$INSTDIR\${K2_MARKER}"
        !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${K2_MARKER}."
    ${EndIf}
!macroend

; Deletes the file when the record lists it.
!macro K2_DELETE_OWNED NAME
    ReadINIStr $0 "${K2_RECORD}" "Owned" "${NAME}"
    ${If} $0 == 1
        Delete "$INSTDIR\${NAME}"
    ${EndIf}
!macroend

; $R9 becomes the first file of the game's names in $INSTDIR that the record read does not list,
; or stays empty.
!macro K2_CHECK_OWNED NAME
    ${If} $R9 == ""
    ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
        ReadINIStr $0 "${K2_RECORD}" "Owned" "${NAME}"
        ${If} $0 != 1
            StrCpy $R9 "$INSTDIR\${NAME}"
        ${EndIf}
    ${EndIf}
!macroend
!macro K2_CHECK_WRITTEN_OWNED NAME
    !if "${NAME}" != "${K2_MARKER}"
        !insertmacro K2_CHECK_OWNED "${NAME}"
    !endif
!macroend
Function FindForeignFile
    StrCpy $R9 ""
    !insertmacro K2_FOR_EACH_FILE K2_CHECK_OWNED
    !insertmacro K2_FOR_EACH_WRITTEN K2_CHECK_WRITTEN_OWNED
FunctionEnd

; Makes $INSTDIR and the folders above it that are missing, and records the ones it made.
Function MakeFolder
    StrCpy $0 "$INSTDIR"
    StrCpy $2 0
    Delete "$PLUGINSDIR\made.ini"
    ${DoUntil} ${FileExists} "$0\*.*"
        IntOp $2 $2 + 1
        WriteINIStr "$PLUGINSDIR\made.ini" "Folders" "$2" "$0"
        ${GetParent} "$0" $0
    ${LoopUntil} $0 == ""
    ClearErrors
    CreateDirectory "$INSTDIR"
    !insertmacro K2_CHECKED "Setup could not make $INSTDIR."
    ReadINIStr $3 "$INSTDIR\${K2_MARKER}" "Folders" "Count"
    IntOp $3 $3 + 0
    ${For} $4 1 $2
        ReadINIStr $0 "$PLUGINSDIR\made.ini" "Folders" "$4"
        IntOp $3 $3 + 1
        ClearErrors
        WriteINIStr "$INSTDIR\${K2_MARKER}" "Folders" "$3" "$0"
        WriteINIStr "$INSTDIR\${K2_MARKER}" "Folders" "Count" "$3"
        !insertmacro K2_CHECKED "Setup could not write $INSTDIR\${K2_MARKER}."
    ${Next}
FunctionEnd

; Removes the folders the kept record says this install made, where they are empty.
!macro K2_REMOVE_MADE_FOLDERS UN
Function ${UN}RemoveMadeFolders
    ReadINIStr $2 "${K2_RECORD}" "Folders" "Count"
    IntOp $2 $2 + 0
    ${For} $3 1 $2
        ReadINIStr $0 "${K2_RECORD}" "Folders" "$3"
        ${If} $0 != ""
            RMDir "$0"
        ${EndIf}
    ${Next}
FunctionEnd
!macroend
!insertmacro K2_REMOVE_MADE_FOLDERS ""
!insertmacro K2_REMOVE_MADE_FOLDERS "un."
