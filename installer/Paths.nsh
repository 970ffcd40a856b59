; What a path is, found without following a link. A standard user may write the game's folder
; (under their profile) and its profile\ (everywhere), and the uninstaller may run elevated: what
; they made there is input to check, and a link there is never followed, for reading either.

; Says on the stack "link" when a folder above the path on the stack is a reparse point, else
; nothing: where GetFinalPathNameByHandleW is missing (Windows XP), which has no symbolic link to a
; file either, a link above a path is a junction, which its own attributes show.
!macro K2_LINK_ABOVE UN
Function ${UN}LinkAbove
    Exch $0
    Push $1
    Push $2
    Push $3
    StrCpy $3 ""
    ${Do}
        ${GetParent} $0 $1
        ${If} $1 == ""
        ${OrIf} $1 == $0
            ${Break}
        ${EndIf}
        StrCpy $0 $1
        StrCpy $2 $0 1 -1
        ${IfThen} $2 == ":" ${|} ${Break} ${|}
        System::Call 'kernel32::GetFileAttributesW(w r0) i .r2'
        ${If} $2 <> -1
            IntOp $2 $2 & 0x400 ; FILE_ATTRIBUTE_REPARSE_POINT
            ${If} $2 <> 0
                StrCpy $3 "link"
                ${Break}
            ${EndIf}
        ${EndIf}
    ${Loop}
    StrCpy $0 $3
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro K2_LINK_ABOVE ""
!insertmacro K2_LINK_ABOVE "un."

; Says on the stack what the path on the stack is: "none" (nothing there), "file", "folder" or
; "link". A link is a reparse point (a junction, a symbolic link, a mount point; Wine shows a Unix
; symbolic link to a folder so), a file with more names than one (a hard link), or a path that
; leads elsewhere once resolved: a link in a folder above it, and under Wine a Unix symbolic link
; to a file, which shows as the file it leads to. Windows opens the last component itself
; (FILE_FLAG_OPEN_REPARSE_POINT); asking for no access, the open succeeds whoever holds the file.
!macro K2_PATH_KIND UN
Function ${UN}PathKind
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    StrCpy $1 $0 1 -1
    ${If} $1 == ":"
        StrCpy $0 "$0\" ; the drive's top folder, not its current one
    ${EndIf}
    System::Call 'kernel32::GetFileAttributesW(w r0) i .r1'
    IntOp $2 $1 & 0x400 ; FILE_ATTRIBUTE_REPARSE_POINT
    ${If} $1 = -1
        StrCpy $0 "none"
    ${ElseIf} $2 <> 0
        StrCpy $0 "link"
    ${Else}
        ; FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT: folders open too.
        System::Call 'kernel32::CreateFileW(w r0, i 0, i 7, p 0, i 3, i 0x02200000, p 0) p .r2'
        StrCpy $3 "\\?\$0"
        StrCpy $4 $0 2
        ${If} $4 == "\\"
            StrCpy $3 $0 "" 2
            StrCpy $3 "\\?\UNC\$3"
        ${EndIf}
        ${If} $2 = -1
            StrCpy $0 "link" ; what it is cannot be told: taken for the worst
        ${Else}
            System::Call 'kernel32::GetModuleHandleW(w "kernel32.dll") p .r4'
            System::Call 'kernel32::GetProcAddress(p r4, m "GetFinalPathNameByHandleW") p .r4'
            ${If} $4 = 0
                Push $0
                Call ${UN}LinkAbove
                Pop $4
                ${IfThen} $4 == "" ${|} StrCpy $4 $3 ${|}
            ${Else}
                System::Call 'kernel32::GetFinalPathNameByHandleW(p r2, w .r4, \
                    i ${NSIS_MAX_STRLEN}, i 0) i'
            ${EndIf}
            ${If} $4 != $3
                StrCpy $0 "link"
            ${Else}
                ; BY_HANDLE_FILE_INFORMATION: its nNumberOfLinks lies at 40 of its 52 bytes.
                System::Alloc 52
                Pop $3
                System::Call 'kernel32::GetFileInformationByHandle(p r2, p r3) i .r4'
                System::Call '*$3(i .r5, i .r5, i .r5, i .r5, i .r5, i .r5, i .r5, i .r5, i .r5, \
                    i .r5, i .r0)'
                System::Free $3
                IntOp $1 $1 & 0x10 ; FILE_ATTRIBUTE_DIRECTORY
                ${If} $4 == 0
                    StrCpy $0 "link"
                ${ElseIf} $1 <> 0
                    StrCpy $0 "folder"
                ${ElseIf} $0 > 1
                    StrCpy $0 "link"
                ${Else}
                    StrCpy $0 "file"
                ${EndIf}
            ${EndIf}
            System::Call 'kernel32::CloseHandle(p r2)'
        ${EndIf}
    ${EndIf}
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro K2_PATH_KIND ""
!insertmacro K2_PATH_KIND "un."

; The reason, on the stack, why the setup may not write or remove the path on the stack as the
; game's file, or empty when it may (a file of its own or nothing there).
!macro K2_NOT_A_FILE UN
Function ${UN}NotAFile
    Exch $0
    Push $1
    Push $0
    Call ${UN}PathKind
    Pop $1
    ${If} $1 == "link"
        StrCpy $0 "$0 is a link, which ${K2_NAME} never follows"
    ${ElseIf} $1 == "folder"
        StrCpy $0 "$0 is a folder where ${K2_NAME} keeps a file"
    ${Else}
        StrCpy $0 ""
    ${EndIf}
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro K2_NOT_A_FILE ""
!insertmacro K2_NOT_A_FILE "un."
