; What the setup and the uninstaller check before they change anything: the folder, the setup
; mutex, the game's files in use and the free space.

; Every path below the game's folder stays a plain path: the launcher and the game's modules name
; their files by plain paths, as do the tools a player or a support engineer opens a crash report
; with. The limit is for them, not for the crash writer: its paths have room for the longest one
; Windows takes ("\\?\" included), so that a dump is written in any folder, also one that the
; setup did not make.
; The longest path anything writes there is a crash report's temporary file,
; "profile\crashes\Kelvarn2-YYYYMMDD-HHMMSS-<pid, up to 10 digits>-NN.dmp.tmp": 62 characters
; after the folder's own separator. A plain path holds at most 259 (MAX_PATH without its
; terminator), so the folder may have 259 - 63 characters.
!define K2_FOLDER_LIMIT 196

; Why the folder on the stack cannot hold the game, or empty; the reason names the folder as
; it was given.
Function CheckFolder
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    StrCpy $4 ""
    StrLen $1 $0
    StrCpy $2 0
    ${DoWhile} $2 < $1
        StrCpy $3 $0 1 $2
        ${If} $3 == '"'
            ${WordReplace} $0 '"' "" "+" $3
            StrCpy $4 "The folder $\"$3$\" is in quotes: quote the whole option instead, \
                $\"/D=$3$\", or leave the quotes out."
            ${ExitDo}
        ${ElseIf} $3 == "/"
            StrCpy $4 "The folder $\"$0$\" has a forward slash: write it with back-slashes, \
                as in $PROGRAMFILES\${K2_NAME}."
            ${ExitDo}
        ${ElseIf} $3 == "<"
        ${OrIf} $3 == ">"
        ${OrIf} $3 == "|"
        ${OrIf} $3 == "*"
        ${OrIf} $3 == "?"
        ${OrIf} $3 == ":"
        ${AndIf} $2 != 1
            StrCpy $4 "The folder $\"$0$\" has a character that a folder's name cannot hold \
                ($3)."
            ${ExitDo}
        ${EndIf}
        IntOp $2 $2 + 1
    ${Loop}
    StrCpy $2 $0 2 1
    StrCpy $3 $0 2
    ${If} $4 != ""
    ${ElseIf} $1 < 4
    ${OrIf} $2 != ":\"
        ${If} $3 != "\\"
            StrCpy $4 "The folder $\"$0$\" cannot hold ${K2_NAME}: choose a folder with its full \
                path, such as $PROGRAMFILES\${K2_NAME}, not a drive's top folder."
        ${EndIf}
    ${EndIf}
    ${If} $4 == ""
        Push $0
        Call CheckNames
        Pop $4
    ${EndIf}
    ${If} $4 == ""
    ${AndIf} $1 > ${K2_FOLDER_LIMIT}
        StrCpy $4 "The folder $\"$0$\" is too long for ${K2_NAME}'s files: choose one of at \
            most ${K2_FOLDER_LIMIT} characters."
    ${EndIf}
    ${If} $4 == ""
        ; The game's shortcuts keep the code page's form of the path, which must name it still.
        System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, w r0, i -1, p 0, i 0, p 0, \
            *i 0 r2) i .r3'
        ${If} $3 == 0
        ${OrIf} $2 <> 0
            StrCpy $4 "The folder $\"$0$\" has characters that this computer's code page cannot \
                write, which the game's shortcuts need: choose one with other characters."
        ${EndIf}
    ${EndIf}
    StrCpy $0 $4
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; Why a name in the folder on the stack is one Windows treats specially, or empty: it drops a
; trailing dot or blank, so the folder made would not be the one named, and it takes a device's
; name (CON, NUL, COM1...), with any extension, for the device.
Function CheckNames
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $R8
    StrCpy $4 ""
    StrLen $1 $0
    StrCpy $2 3 ; after the drive's "C:\"
    StrCpy $5 ""
    ${DoWhile} $2 <= $1
        StrCpy $3 $0 1 $2
        ${If} $3 == "\"
        ${OrIf} $2 == $1
            StrCpy $3 $5 1 -1
            ${If} $3 == "."
            ${OrIf} $3 == " "
                StrCpy $4 "The folder $\"$0$\" has a name that ends in a dot or a blank \
                    ($\"$5$\"), which Windows drops: choose one without."
                ${ExitDo}
            ${EndIf}
            ; The name before its first dot.
            StrCpy $3 0
            ${Do}
                StrCpy $R8 $5 1 $3
                ${IfThen} $R8 == "." ${|} ${ExitDo} ${|}
                ${IfThen} $R8 == "" ${|} ${ExitDo} ${|}
                IntOp $3 $3 + 1
            ${Loop}
            StrCpy $3 $5 $3
            StrCpy $R8 $3 3
            StrLen $5 $3
            ${If} $5 == 3
            ${AndIf} $3 == "CON"
            ${OrIf} $3 == "PRN"
            ${OrIf} $3 == "AUX"
            ${OrIf} $3 == "NUL"
                StrCpy $5 "device"
            ${ElseIf} $5 == 4
                ${If} $R8 == "COM"
                ${OrIf} $R8 == "LPT"
                    StrCpy $R8 $3 1 3
                    ${If} $R8 >= 1
                    ${AndIf} $R8 <= 9
                        StrCpy $5 "device"
                    ${EndIf}
                ${EndIf}
            ${EndIf}
            ${If} $5 == "device"
                StrCpy $4 "The folder $\"$0$\" has a name that Windows keeps for a device \
                    ($3): choose another name."
                ${ExitDo}
            ${EndIf}
            StrCpy $5 ""
        ${Else}
            StrCpy $5 "$5$3"
        ${EndIf}
        IntOp $2 $2 + 1
    ${Loop}
    StrCpy $0 $4
    Pop $R8
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

Function .onVerifyInstDir
    Push $INSTDIR
    Call CheckFolder
    Pop $0
    ${If} $0 != ""
        Abort
    ${EndIf}
FunctionEnd

; The folder after /D= on the command line as it was given, or empty. NSIS puts a plain /D= it
; accepts into $INSTDIR, but drops one it rejects for the default folder, and never reads the
; option quoted whole ("/D=C:\Games\Kelvarn 2"), as deployment tools write it; /D= comes last.
Function GivenFolder
    Push $R9
    Push $0
    Push $1
    Push $2
    Push $3
    System::Call 'kernel32::GetCommandLineW() w .r0'
    StrLen $1 $0
    StrCpy $2 0
    StrCpy $R9 ""
    ${DoWhile} $2 < $1
        StrCpy $3 $0 4 $2
        ${If} $3 == " /D="
            IntOp $2 $2 + 4
            StrCpy $R9 $0 "" $2
            ${ExitDo}
        ${EndIf}
        StrCpy $3 $0 5 $2
        ${If} $3 == ' "/D='
            IntOp $2 $2 + 5
            StrCpy $R9 $0 "" $2
            StrCpy $3 $R9 1 -1
            ${If} $3 == '"'
                StrCpy $R9 $R9 -1
            ${EndIf}
            ${ExitDo}
        ${EndIf}
        IntOp $2 $2 + 1
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    Exch $R9
FunctionEnd

; A folder given with /D= that the setup cannot use is refused, not replaced by the default.
Function CheckGivenFolder
    Call GivenFolder
    Pop $R9
    ${If} $R9 == ""
        Return
    ${EndIf}
    Push $R9
    Call CheckFolder
    Pop $0
    ${If} $0 != ""
        Push ${K2_FAILED}
        Push $0
        Call Refuse
    ${EndIf}
    StrCpy $0 $R9 1 -1
    ${If} $0 == "\"
        StrCpy $R9 $R9 -1
    ${EndIf}
    StrCpy $INSTDIR $R9
FunctionEnd

; Takes the setup mutex, machine-wide: one setup or uninstaller at a time. A silent one waits for
; the other; the player is asked to. Says on the stack the error when the mutex cannot be made
; (an object of another kind holds its name), else nothing; the log opens only after this, so
; that a run waiting for another appends to the log the other has closed.
!macro K2_ONE_AT_A_TIME UN
Function ${UN}OneAtATime
    Push $R9
    StrCpy $R9 ""
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Global\${K2_SETUP_MUTEX}") p .r0 ?e'
    Pop $1
    ${If} $0 == 0
        StrCpy $R9 $1
        Goto done
    ${EndIf}
    ${Do}
        System::Call 'kernel32::WaitForSingleObject(p r0, i 1000) i .r1'
        ${If} $1 == 0      ; WAIT_OBJECT_0
        ${OrIf} $1 == 128  ; WAIT_ABANDONED: the other one was ended, the mutex is ours
            Goto done
        ${EndIf}
        ${If} $1 != 258    ; WAIT_TIMEOUT; anything else would fail again at once
            StrCpy $R9 "wait $1"
            Goto done
        ${EndIf}
        ${IfNot} ${Silent}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Another ${K2_NAME} setup is running. \
                Wait until it has finished, then click Retry." IDRETRY retry
            SetErrorLevel ${K2_CANCELLED}
            Quit
            retry:
        ${EndIf}
    ${Loop}
    done:
    Exch $R9
FunctionEnd
!macroend
!insertmacro K2_ONE_AT_A_TIME ""
!insertmacro K2_ONE_AT_A_TIME "un."
!define K2_NO_MUTEX "Setup could not take the setup mutex Global\${K2_SETUP_MUTEX}"

; A link or a folder in a file's place is no file in use: the setup refuses it, the uninstaller
; leaves it, each saying so.
!macro K2_CHECK_NOT_OPEN NAME
    ${If} $R9 == ""
        Push "$INSTDIR\${NAME}"
        !ifdef __UNINSTALL__
            Call un.PathKind
        !else
            Call PathKind
        !endif
        Pop $0
    ${EndIf}
    ${If} $R9 == ""
    ${AndIf} $0 == "file"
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

; Says on the stack "running" while the game runs for this user (it holds the launcher's
; instance mutex, named after the user's profile folder), "in use" while another program holds
; one of the files in $INSTDIR open, else nothing.
!macro K2_FIND_USER UN
Function ${UN}FindUser
    Push $R9
    StrCpy $R9 ""
    ${GetFileName} "$PROFILE" $R8
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${K2_GAME_MUTEX}$R8") p .r0'
    ${If} $0 <> 0
        System::Call 'kernel32::CloseHandle(p r0)'
        StrCpy $R9 "running"
    ${Else}
        !insertmacro K2_FOR_EACH_FILE K2_CHECK_NOT_OPEN
        !insertmacro K2_FOR_EACH_WRITTEN K2_CHECK_NOT_OPEN
    ${EndIf}
    Exch $R9
FunctionEnd

; Until nothing uses the game's files: the player may close the game and retry; a silent run ends
; with its own exit code, which it says on the stack, with nothing changed; else nothing.
Function ${UN}WaitForTheGame
    Push $R9
    ${Do}
        Call ${UN}FindUser
        Pop $R9
        ${IfThen} $R9 == "" ${|} ${ExitDo} ${|}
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
        ${ExitDo}
        retry:
    ${Loop}
    Exch $R9
FunctionEnd
!macroend
!insertmacro K2_FIND_USER ""
!insertmacro K2_FIND_USER "un."

; Refuses the install when the folder's drive has less free space than it takes.
Function CheckSpace
    StrCpy $0 "$INSTDIR"
    ${DoUntil} ${FileExists} "$0\*.*"
        ${GetParent} "$0" $0
    ${LoopUntil} $0 == ""
    System::Call 'kernel32::GetDiskFreeSpaceExW(w "$0\", *l .r1, p 0, p 0) i .r2'
    SectionGetSize 0 $3 ; the game, the only section
    System::Int64Op $1 / 1024
    Pop $1
    !insertmacro K2_LOG "Space: $3 KB needed, $1 KB free on $0"
    System::Int64Op $1 < $3
    Pop $4
    ${If} $2 != 0
    ${AndIf} $4 == 1
        Push ${K2_FAILED}
        Push "There is not enough free space for ${K2_NAME} on the drive of $INSTDIR: it needs \
            $3 KB. Free some space, or choose another drive."
        Call Refuse
    ${EndIf}
FunctionEnd
