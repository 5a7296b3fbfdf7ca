; The Windows installer: Melova into Program Files, with a Start-menu entry and an uninstaller.
; Made by scripts/windows/installer with makensis from the zip's folder:
;   makensis -DVERSION=1.10 -DSTAGE=<the unpacked program folder> -DOUT=<installer.exe>
;            -DUNINSTALL_LIST=<a file of Delete lines> installer.nsi
; The uninstaller removes exactly the files this installs, less data.mdb: the user's lists
; (%APPDATA%\Melova\data.mdb, or a data.mdb beside the program where its folder could be
; written) stay, and so does the folder while anything is left in it.
Unicode true
Target amd64-unicode  ; a 64-bit installer for 64-bit Windows (and for Wine without its 32-bit half)
!include "MUI2.nsh"
!include "x64.nsh"

Name "Melova"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\Melova"
InstallDirRegKey HKLM "Software\Melova" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "Melova ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Melova"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Melova"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r /x data.mdb "${STAGE}\*"
  ; The template of each user's list; never over a data.mdb that is there already.
  SetOverwrite off
  File "${STAGE}\data.mdb"
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Melova.lnk" "$INSTDIR\melova.exe"
  WriteRegStr HKLM "Software\Melova" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Melova"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\melova.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Melova.lnk"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\platforms"
  RMDir "$INSTDIR\styles"
  RMDir "$INSTDIR\translations"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Melova"
SectionEnd
