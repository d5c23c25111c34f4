<#
.SYNOPSIS
Installs the quenlow native-messaging host for your browsers on Windows.

.DESCRIPTION
Writes the manifest com.quenlow.host.json next to quenlow.exe (one for the Chromium family, one
for the Firefox family) and points each browser's registry key at it:
  HKCU (or, with -AllUsers, HKLM) \Software\<browser>\NativeMessagingHosts\com.quenlow.host
for Google Chrome (which Brave and Vivaldi read too), Chromium, Microsoft Edge and Mozilla
(Firefox, LibreWolf). Installing for your own user needs no administrator rights.

.EXAMPLE
.\install.ps1                     # for your user, every browser
.\install.ps1 -Browsers chrome,firefox -Print
.\install.ps1 -Uninstall
#>
param(
  [string[]]$Browsers = @('chrome', 'chromium', 'edge', 'firefox'),
  [switch]$AllUsers,
  [switch]$Print,
  [switch]$Uninstall,
  [string]$HostPath = (Join-Path $PSScriptRoot 'quenlow.exe'),
  [string[]]$ChromiumId,
  [string[]]$FirefoxId
)
$ErrorActionPreference = 'Stop'
$Name = 'com.quenlow.host'

# The extension ids, from extension-ids.conf beside this script unless given.
$conf = Join-Path $PSScriptRoot 'extension-ids.conf'
function Read-Ids([string]$key) {
  if (-not (Test-Path $conf)) { return @() }
  foreach ($line in Get-Content $conf) {
    if ($line -match "^$key=`"?([^`"]*)`"?$") { return @($Matches[1] -split '\s+' | Where-Object { $_ }) }
  }
  return @()
}
if (-not $ChromiumId) { $ChromiumId = Read-Ids 'CHROMIUM_EXTENSION_IDS' }
if (-not $FirefoxId) { $FirefoxId = Read-Ids 'FIREFOX_EXTENSION_IDS' }

$keys = @{
  'chrome'   = @{ Family = 'chromium'; Key = 'Software\Google\Chrome\NativeMessagingHosts' }
  'chromium' = @{ Family = 'chromium'; Key = 'Software\Chromium\NativeMessagingHosts' }
  'edge'     = @{ Family = 'chromium'; Key = 'Software\Microsoft\Edge\NativeMessagingHosts' }
  'firefox'  = @{ Family = 'firefox';  Key = 'Software\Mozilla\NativeMessagingHosts' }
}
$root = if ($AllUsers) { 'HKLM:' } else { 'HKCU:' }

$exe = [System.IO.Path]::GetFullPath($HostPath)
if (-not $Uninstall -and -not (Test-Path $exe -PathType Leaf)) {
  Write-Error "install.ps1: no host program at $exe; give -HostPath"
}
$dir = Split-Path $exe -Parent

function Manifest([string]$family) {
  $m = [ordered]@{ name = $Name; description = 'quenlow: access to pass password stores';
                   path = $exe; type = 'stdio' }
  if ($family -eq 'chromium') {
    $m['allowed_origins'] = @($ChromiumId | ForEach-Object { "chrome-extension://$_/" })
  } else {
    $m['allowed_extensions'] = @($FirefoxId)
  }
  return ($m | ConvertTo-Json -Depth 3)
}

foreach ($b in $Browsers) {
  if (-not $keys.ContainsKey($b)) { Write-Output "skipped ${b}: not a browser this script knows"; continue }
  $info = $keys[$b]
  $file = Join-Path $dir "$Name.$($info.Family).json"
  $key = "$root\$($info.Key)\$Name"
  if ($Uninstall) {
    if ($Print) { Write-Output "would remove $key"; continue }
    if (Test-Path $key) { Remove-Item $key -Force; Write-Output "removed $key" }
    else { Write-Output "skipped ${b}: nothing at $key" }
    continue
  }
  if ($Print) {
    Write-Output "would write ${file}:"
    Write-Output (Manifest $info.Family)
    Write-Output "would set $key to $file"
    continue
  }
  try {
    # UTF-8 without a byte-order mark, which browsers' JSON readers expect.
    [System.IO.File]::WriteAllText($file, (Manifest $info.Family), (New-Object System.Text.UTF8Encoding $false))
    New-Item -Path $key -Force | Out-Null
    Set-ItemProperty -Path $key -Name '(default)' -Value $file
    Write-Output "installed for ${b}: $key -> $file"
  } catch {
    Write-Output "failed ${b}: $($_.Exception.Message)$(if ($AllUsers) { ' (run as administrator for -AllUsers)' })"
  }
}
