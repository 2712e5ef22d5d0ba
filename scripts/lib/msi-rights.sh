# shellcheck shell=bash
# The working folder's rights in the MSI. Sourced; defines functions only.
#
#   lock_working_folder MSI
#       Adds an MsiLockPermissionsEx row to MSI (made by wixl, which cannot
#       express one) with msitools' msibuild: at the first install Windows
#       Installer gives C:\ProgramData\Marvok Report (the directory WORKDIR
#       of packaging/windows/marvok-report.wxs) a protected list of exactly
#       two entries, full control for SYSTEM and for Administrators, instead
#       of ProgramData's, which lets every user read the folder and create
#       files in it. The site then adds the task's account (docs: icacls).
#       Windows Installer replaces the whole list whenever it applies the
#       row, so it applies only when the product is not installed yet and no
#       older version is being replaced (WIX_UPGRADE_DETECTED, the Upgrade
#       table's property for that) nor a newer one refused
#       (WIX_DOWNGRADE_DETECTED): an upgrade or a repair keeps the entry the
#       site added. Run it before signing: it changes the file.

lock_working_folder() {
  local msi=$1 idt
  idt=$(mktemp -d)
  # An .idt file: column names, column types, table name and key, then the row.
  {
    printf 'MsiLockPermissionsEx\tLockObject\tTable\tSDDL\tCondition\r\n'
    printf 's72\ts72\ts32\ts0\tS255\r\n'
    printf 'MsiLockPermissionsEx\tMsiLockPermissionsEx\r\n'
    printf 'WorkingFolderRights\tWORKDIR\tCreateFolder\t%s\t%s\r\n' \
      'D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)' \
      'NOT Installed AND NOT WIX_UPGRADE_DETECTED AND NOT WIX_DOWNGRADE_DETECTED'
  } >"$idt/MsiLockPermissionsEx.idt"
  local status=0
  msibuild "$msi" -i "$idt/MsiLockPermissionsEx.idt" || status=$?
  rm -rf "$idt"
  return "$status"
}
