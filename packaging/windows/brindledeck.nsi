; The Windows installer: for the user who runs it, no administrator needed. It puts the
; program in the user's own programs folder and a shortcut in the Start menu; the
; uninstaller removes exactly the files the installer put there, the shortcut and its
; entry among the installed programs. The settings (the registry) and the address books
; are the user's and stay.
; makensis -DVERSION=... -DDIST=<program folder> -DFILES=<files.nsh> -DUNFILES=<unfiles.nsh> -DOUTFILE=...
; A 64-bit installer for a 64-bit program: it runs where no 32-bit Windows layer is (Wine without wine32).
Target amd64-unicode
SetCompressor /SOLID lzma
Name "Brindle Deck"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Brindle Deck"
RequestExecutionLevel user
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BrindleDeck"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext current
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Brindle Deck.lnk" "$INSTDIR\brindledeck.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Brindle Deck"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brindledeck.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Brindle Deck.lnk"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: a file of the user's in it stays, and so does the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
