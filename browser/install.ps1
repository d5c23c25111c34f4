<#
.SYNOPSIS
Installs the quenlow native-messaging host for your browsers on Windows, or checks the setup.

.DESCRIPTION
Runs quenlow-setup.exe, which lies beside this script, with the options given in PowerShell's
form: it writes a manifest for each browser family next to quenlow.exe (or into -Dir) and points
each browser's registry key at it, under HKCU (or, with -AllUsers, HKLM)
\Software\<browser>\NativeMessagingHosts\com.quenlow.host. The ids given are kept in
%APPDATA%\quenlow\extension-ids.conf (%ProgramData% with -AllUsers).
"doctor" checks the setup as a browser will use it and says, one line each, what to fix.

.EXAMPLE
powershell -ExecutionPolicy Bypass -File install.ps1
Installs for your user, for the browsers found on this machine.

.EXAMPLE
powershell -ExecutionPolicy Bypass -File install.ps1 -Browsers chrome,firefox -Print
Shows what would be written, and writes nothing.

.EXAMPLE
powershell -ExecutionPolicy Bypass -File install.ps1 -Uninstall
powershell -ExecutionPolicy Bypass -File install.ps1 doctor
#>
[CmdletBinding()]
param(
  [Parameter(Position = 0)][ValidateSet('install', 'uninstall', 'doctor')][string]$Action = 'install',
  # chrome, chromium, brave, vivaldi, edge, firefox, librewolf, ..., or all (default: those found)
  [string[]]$Browsers,
  [switch]$AllUsers,
  [switch]$Print,
  [switch]$Uninstall,
  [string]$HostPath,
  # where the manifests go (default: the host's folder)
  [string]$Dir,
  [string[]]$ChromiumId,
  [string[]]$FirefoxId,
  # for doctor: the store to check instead of the default one
  [string]$Store
)
Set-StrictMode -Version 2
$ErrorActionPreference = 'Stop'

# "-File install.ps1 -Browsers a,b" passes one string "a,b": split lists at commas and spaces.
function Split-List([string[]]$items) {
  return @($items | ForEach-Object { $_ -split '[,\s]+' } | Where-Object { $_ })
}

if ($Uninstall) { $Action = 'uninstall' }
$arguments = @($Action)
if ($Browsers) { $arguments += '--browsers=' + ((Split-List $Browsers) -join ',') }
if ($AllUsers) { $arguments += '--system' }
if ($Print) { $arguments += '--print' }
if ($HostPath) { $arguments += '--host=' + $HostPath }
if ($Dir) { $arguments += '--dir=' + $Dir }
if ($Store) { $arguments += '--store=' + $Store }
foreach ($id in (Split-List $ChromiumId)) { $arguments += '--chromium-id=' + $id }
foreach ($id in (Split-List $FirefoxId)) { $arguments += '--firefox-id=' + $id }

& (Join-Path $PSScriptRoot 'quenlow-setup.exe') @arguments
exit $LASTEXITCODE
