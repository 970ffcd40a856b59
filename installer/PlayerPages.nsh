; The pages a player sees: welcome, licence, the upgrade's own page, the folder, the progress and
; the finish page with its two choices.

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
Page custom UpgradePage
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "$FinishTitle"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION PlayAsThePlayer
!define MUI_FINISHPAGE_RUN_TEXT "Play ${K2_NAME} now"
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Create a desktop shortcut"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION CreateDesktopShortcut
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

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

Function CreateDesktopShortcut
    WriteRegDWORD HKLM "${K2_ENTRY_RECORD}" "DesktopShortcut" 1
    SetOutPath "$INSTDIR"
    ClearErrors
    CreateShortCut "${K2_DESKTOP_SHORTCUT}" "$INSTDIR\Kelvarn2.exe"
    ${If} ${Errors}
        !insertmacro K2_LOG "The desktop shortcut could not be made."
        DeleteRegValue HKLM "${K2_ENTRY_RECORD}" "DesktopShortcut"
    ${EndIf}
FunctionEnd

; The setup runs as an administrator, the game must run as the signed-in player, its logs and saves
; the player's: the session's shell starts it, as it starts a shortcut (explorer.exe hands a path
; it is given to the shell that runs, and that shell is the player's, not this setup's child).
Function PlayAsThePlayer
    !insertmacro K2_LOG "Starting the game through the shell: $INSTDIR\Kelvarn2.exe"
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\Kelvarn2.exe"'
FunctionEnd

Function LogCancel
    !insertmacro K2_LOG "Cancelled by the player."
FunctionEnd
