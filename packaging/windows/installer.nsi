; The Windows installer: for the current user, without administrator
; rights, into %LOCALAPPDATA%\Programs, with a Start-menu entry and an
; uninstaller listed in Apps & features. /S installs and uninstalls
; silently. scripts/package passes VERSION, VERSION4 (a.b.c.0), OS (the
; carried operating system), STAGE (the folder of the executables and
; README.txt) and OUTFILE.
; A 64-bit installer for the 64-bit programs (and wine64 runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Fennik 5 OS Updater"
!define TITLE "Fennik 5 OS Update"
!define COMPANY "Korvel Audio AB"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Fennik5Update"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${COMPANY}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COMPANY}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!define MUI_FINISHPAGE_RUN "$INSTDIR\fennik5-update.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The pages in the user's Windows language where it is one of these, else
; English (the first): NSIS picks it at start, with no dialog, as the
; program follows the desktop's language. Modern UI brings its own texts;
; ours follow, one LangString a language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString WelcomeText ${LANG_ENGLISH} "This installs the ${PRODUCT} ${VERSION} for you alone; no administrator rights are needed.$\r$\n$\r$\nIt carries the Fennik 5 operating system ${OS}.$\r$\n$\r$\n$(^ClickNext)"
LangString WelcomeText ${LANG_GERMAN} "Hiermit wird ${PRODUCT} ${VERSION} nur für Sie installiert; Administratorrechte sind nicht nötig.$\r$\n$\r$\nEs bringt das Betriebssystem ${OS} des Fennik 5 mit.$\r$\n$\r$\n$(^ClickNext)"
LangString WelcomeText ${LANG_FRENCH} "Ceci installe ${PRODUCT} ${VERSION} pour vous seul ; aucun droit d'administrateur n'est nécessaire.$\r$\n$\r$\nIl contient le système d'exploitation ${OS} du Fennik 5.$\r$\n$\r$\n$(^ClickNext)"
LangString WelcomeText ${LANG_SPANISH} "Esto instala ${PRODUCT} ${VERSION} solo para usted; no se necesitan derechos de administrador.$\r$\n$\r$\nIncluye el sistema operativo ${OS} del Fennik 5.$\r$\n$\r$\n$(^ClickNext)"
LangString WelcomeText ${LANG_ITALIAN} "Installa ${PRODUCT} ${VERSION} solo per l'utente corrente; non servono diritti di amministratore.$\r$\n$\r$\nContiene il sistema operativo ${OS} del Fennik 5.$\r$\n$\r$\n$(^ClickNext)"
LangString WelcomeText ${LANG_JAPANESE} "${PRODUCT} ${VERSION} をこのユーザーだけにインストールします。管理者権限は必要ありません。$\r$\n$\r$\nFennik 5 のオペレーティングシステム ${OS} が含まれています。$\r$\n$\r$\n$(^ClickNext)"
LangString WelcomeText ${LANG_SIMPCHINESE} "这将仅为您安装 ${PRODUCT} ${VERSION}，无需管理员权限。$\r$\n$\r$\n其中包含 Fennik 5 操作系统 ${OS}。$\r$\n$\r$\n$(^ClickNext)"

; The Start-menu entry's description (its tooltip); the entry's name stays
; the same in every language so that the uninstaller finds it.
LangString ShortcutDescription ${LANG_ENGLISH} "Update the operating system of the Fennik 5 keyboard over USB"
LangString ShortcutDescription ${LANG_GERMAN} "Das Betriebssystem des Fennik 5 Keyboards über USB aktualisieren"
LangString ShortcutDescription ${LANG_FRENCH} "Mettre à jour le système d'exploitation du clavier Fennik 5 par USB"
LangString ShortcutDescription ${LANG_SPANISH} "Actualizar el sistema operativo del teclado Fennik 5 por USB"
LangString ShortcutDescription ${LANG_ITALIAN} "Aggiornare il sistema operativo della tastiera Fennik 5 tramite USB"
LangString ShortcutDescription ${LANG_JAPANESE} "USB 経由で Fennik 5 キーボードのオペレーティングシステムをアップデートします"
LangString ShortcutDescription ${LANG_SIMPCHINESE} "通过 USB 更新 Fennik 5 键盘的操作系统"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}\fennik5-update.exe"
!if /FileExists "${STAGE}\fennik5-cli.exe"
  File "${STAGE}\fennik5-cli.exe"
!endif
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\fennik5-update.exe" "" \
    "$INSTDIR\fennik5-update.exe" 0 SW_SHOWNORMAL "" "$(ShortcutDescription)"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\fennik5-update.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  Delete "$INSTDIR\fennik5-update.exe"
  Delete "$INSTDIR\fennik5-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
