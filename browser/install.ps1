<#
.SYNOPSIS
Installs the quenlow native-messaging host for your browsers on Windows, or checks the setup.

.DESCRIPTION
Writes the manifests next to quenlow.exe, or into -Dir (com.quenlow.host.chromium.json for the
Chromium family, com.quenlow.host.firefox.json for the Firefox family) and points each browser's
registry key at its manifest:
  HKCU (or, with -AllUsers, HKLM) \Software\<browser>\NativeMessagingHosts\com.quenlow.host
Google Chrome's key serves Brave and Vivaldi too; Mozilla's serves Firefox and LibreWolf.
Installing for your own user needs no administrator rights.

"doctor" checks what usually goes wrong and says, one line each, what to fix.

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
  [Parameter(Position = 0)][ValidateSet('install', 'doctor')][string]$Action = 'install',
  # chrome, chromium, brave, vivaldi, edge, firefox, librewolf, or all (default: those found)
  [string[]]$Browsers,
  [switch]$AllUsers,
  [switch]$Print,
  [switch]$Uninstall,
  [string]$HostPath = (Join-Path $PSScriptRoot 'quenlow.exe'),
  # where the manifests go (default: the host's folder)
  [string]$Dir,
  [string[]]$ChromiumId,
  [string[]]$FirefoxId
)
Set-StrictMode -Version 2
$ErrorActionPreference = 'Stop'
$Name = 'com.quenlow.host'

# "-File install.ps1 -Browsers a,b" passes one string "a,b": split lists at commas and spaces.
function Split-List([string[]]$items) {
  return @($items | ForEach-Object { $_ -split '[,\s]+' } | Where-Object { $_ })
}

# The extension ids, from extension-ids.conf beside this script unless given.
$conf = Join-Path $PSScriptRoot 'extension-ids.conf'
function Read-Ids([string]$key) {
  if (-not (Test-Path -LiteralPath $conf)) { return @() }
  foreach ($line in Get-Content -LiteralPath $conf) {
    if ($line -match "^$key=`"?([^`"]*)`"?\s*$") { return Split-List @($Matches[1]) }
  }
  return @()
}
# (A function's empty or one-element result reaches its caller unwrapped: callers wrap it in @().)
$ChromiumId = if ($ChromiumId) { @(Split-List $ChromiumId) } else { @(Read-Ids 'CHROMIUM_EXTENSION_IDS') }
$FirefoxId = if ($FirefoxId) { @(Split-List $FirefoxId) } else { @(Read-Ids 'FIREFOX_EXTENSION_IDS') }

# The notice for ids that are only the test extension's, or nothing.
function Get-TestIdsNotice {
  $test = @(Read-Ids 'TEST_CHROMIUM_EXTENSION_IDS') + @(Read-Ids 'TEST_FIREFOX_EXTENSION_IDS')
  $ids = @($ChromiumId) + @($FirefoxId)
  if ($test.Count -eq 0 -or ($test -join ' ') -ne ($ids -join ' ')) { return $null }
  return "the allowed ids are only the test extension's ($($ids -join ' ')): the real extension gets 'Access to the specified native messaging host is forbidden'. Set its ids: install.ps1 -ChromiumId ID -FirefoxId ID (or edit extension-ids.conf)"
}

# Each browser: its family, the registry key it reads, and what shows it is installed (its
# program under App Paths, or its folder under the program folders).
$Table = [ordered]@{
  chrome    = @{ Family = 'chromium'; Key = 'Software\Google\Chrome'; Exe = 'chrome.exe'; Dirs = @('Google\Chrome\Application') }
  chromium  = @{ Family = 'chromium'; Key = 'Software\Chromium'; Exe = ''; Dirs = @('Chromium\Application') }
  brave     = @{ Family = 'chromium'; Key = 'Software\Google\Chrome'; Exe = 'brave.exe'; Dirs = @('BraveSoftware\Brave-Browser\Application') }
  vivaldi   = @{ Family = 'chromium'; Key = 'Software\Google\Chrome'; Exe = 'vivaldi.exe'; Dirs = @('Vivaldi\Application') }
  edge      = @{ Family = 'chromium'; Key = 'Software\Microsoft\Edge'; Exe = 'msedge.exe'; Dirs = @('Microsoft\Edge\Application') }
  firefox   = @{ Family = 'firefox'; Key = 'Software\Mozilla'; Exe = 'firefox.exe'; Dirs = @('Mozilla Firefox') }
  librewolf = @{ Family = 'firefox'; Key = 'Software\Mozilla'; Exe = 'librewolf.exe'; Dirs = @('LibreWolf') }
}

function Test-Installed($info) {
  if ($info.Exe) {
    foreach ($hive in 'HKCU:', 'HKLM:') {
      if (Test-Path "$hive\Software\Microsoft\Windows\CurrentVersion\App Paths\$($info.Exe)") { return $true }
    }
  }
  foreach ($base in @($env:LOCALAPPDATA, $env:ProgramFiles, ${env:ProgramFiles(x86)})) {
    if (-not $base) { continue }
    foreach ($d in $info.Dirs) { if (Test-Path -LiteralPath (Join-Path $base $d)) { return $true } }
  }
  return $false
}

function Get-Selected {
  $list = @(Split-List $Browsers)
  if ($list.Count -eq 1 -and $list[0] -eq 'all') { return @($Table.Keys) }
  if ($list.Count -gt 0) { return $list }
  return @($Table.Keys | Where-Object { Test-Installed $Table[$_] })
}

function Get-HostKey([string]$hive, $info) { return "$hive\$($info.Key)\NativeMessagingHosts\$Name" }

function Quote([string]$s) { return '"' + ($s -replace '\\', '\\' -replace '"', '\"') + '"' }

function Get-Manifest([string]$family, [string]$exe) {
  if ($family -eq 'chromium') {
    # foreach, not a pipeline: a pipeline would run once for an unset (null) list.
    $field = 'allowed_origins'; $list = @(foreach ($id in $ChromiumId) { Quote "chrome-extension://$id/" })
  } else {
    $field = 'allowed_extensions'; $list = @(foreach ($id in $FirefoxId) { Quote $id })
  }
  return "{`r`n" +
    "  `"name`": `"$Name`",`r`n" +
    "  `"description`": `"quenlow: access to pass password stores`",`r`n" +
    "  `"path`": $(Quote $exe),`r`n" +
    "  `"type`": `"stdio`",`r`n" +
    "  `"$field`": [$($list -join ', ')]`r`n" +
    "}`r`n"
}

# A path as PowerShell resolves it (relative to the current location), whether or not it exists.
function Get-FullPath([string]$path) {
  return $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($path)
}
$exe = Get-FullPath $HostPath
$manifestDir = if ($Dir) { Get-FullPath $Dir } else { Split-Path $exe -Parent }
$root = if ($AllUsers) { 'HKLM:' } else { 'HKCU:' }

# ---- install / uninstall ----
function Invoke-Install {
  if (-not $Uninstall -and -not (Test-Path -LiteralPath $exe -PathType Leaf)) {
    Write-Output "install.ps1: no host program at $exe; give -HostPath"
    exit 1
  }
  $selected = @(Get-Selected)
  if ($selected.Count -eq 0) {
    Write-Output 'No browser found. Name them with -Browsers chrome,firefox,... (or -Browsers all).'
    exit 1
  }
  $done = @{}
  $didAny = $false
  foreach ($b in $selected) {
    if (-not $Table.Contains($b)) { Write-Output "skipped ${b}: not a browser this script knows"; continue }
    $info = $Table[$b]
    $key = Get-HostKey $root $info
    if ($done.ContainsKey($key)) { Write-Output "${b}: shares $key (done above)"; continue }
    $done[$key] = $true
    $file = Join-Path $manifestDir "$Name.$($info.Family).json"
    if ($Uninstall) {
      if (-not (Test-Path $key)) { Write-Output "skipped ${b}: nothing at $key"; continue }
      if ($Print) { Write-Output "would remove $key" }
      else {
        try { Remove-Item -Path $key -Recurse -Force; Write-Output "removed $key" }
        catch { Write-Output "failed ${b}: $($_.Exception.Message)$(if ($AllUsers) { ' (run as administrator for -AllUsers)' })"; continue }
      }
    } elseif ($Print) {
      Write-Output "would write ${file}:"
      (Get-Manifest $info.Family $exe).TrimEnd() -split "`r`n" | ForEach-Object { Write-Output "    $_" }
      Write-Output "would set $key to $file"
    } else {
      try {
        if (-not (Test-Path -LiteralPath $manifestDir -PathType Container)) { New-Item -ItemType Directory -Path $manifestDir -Force | Out-Null }
        # UTF-8 without a byte-order mark, which browsers' JSON readers expect.
        [System.IO.File]::WriteAllText($file, (Get-Manifest $info.Family $exe), (New-Object System.Text.UTF8Encoding $false))
        if (-not (Test-Path $key)) { New-Item -Path $key -Force | Out-Null }
        Set-ItemProperty -Path $key -Name '(default)' -Value $file
        Write-Output "installed for ${b}: $key -> $file"
      } catch {
        Write-Output "failed ${b}: $($_.Exception.Message)$(if ($AllUsers) { ' (run as administrator for -AllUsers)' })"
        continue
      }
    }
    $didAny = $true
  }
  if ($Uninstall -and -not $Print) { Remove-UnusedManifests }
  if (-not $didAny) { exit 1 }
  $notice = Get-TestIdsNotice
  if (-not $Uninstall -and $notice) { Write-Output "notice: $notice" }
}

# Every manifest a browser's key names now, in both hives.
function Get-Registered {
  $names = @()
  foreach ($hive in 'HKCU:', 'HKLM:') {
    foreach ($info in $Table.Values) {
      $key = Get-HostKey $hive $info
      if (Test-Path $key) { $names += [string](Get-Item $key).GetValue('') }
    }
  }
  return $names
}

# After an uninstall, the manifests next to the host that no key names any more.
function Remove-UnusedManifests {
  $registered = @(Get-Registered)
  foreach ($family in 'chromium', 'firefox') {
    $file = Join-Path $manifestDir "$Name.$family.json"
    if ((Test-Path -LiteralPath $file) -and -not ($registered -contains $file)) {
      Remove-Item -LiteralPath $file -Force
      Write-Output "removed $file"
    }
  }
}

# ---- doctor ----
$script:problems = 0
function Ok([string]$s) { Write-Output "ok    $s" }
function Bad([string]$s) { Write-Output "FIX   $s"; $script:problems++ }

function Test-Manifest([string]$b, $info) {
  $key = Get-HostKey 'HKCU:' $info
  if (-not (Test-Path $key)) { $key = Get-HostKey 'HKLM:' $info }
  if (-not (Test-Path $key)) { Bad "${b}: no key $(Get-HostKey 'HKCU:' $info): run install.ps1 -Browsers $b"; return }
  $file = [string](Get-Item $key).GetValue('')
  if (-not $file -or -not (Test-Path -LiteralPath $file -PathType Leaf)) { Bad "${b}: $key names '$file', which is not a file: reinstall"; return }
  try { $m = Get-Content -LiteralPath $file -Raw | ConvertFrom-Json }
  catch { Bad "${b}: $file is not valid JSON: reinstall"; return }
  $props = @($m.PSObject.Properties | ForEach-Object { $_.Name })
  if (-not ($props -contains 'name') -or $m.name -ne $Name -or -not ($props -contains 'type') -or $m.type -ne 'stdio') {
    Bad "${b}: $file is not a manifest for ${Name}: reinstall"; return
  }
  $path = if ($props -contains 'path') { [string]$m.path } else { '' }
  # Browsers read a relative path from the manifest's folder (as the installer writes it).
  if ($path -and -not [System.IO.Path]::IsPathRooted($path)) { $path = Join-Path (Split-Path $file -Parent) $path }
  if (-not $path -or -not (Test-Path -LiteralPath $path -PathType Leaf)) {
    Bad "${b}: the manifest points at '$path', which is not a program: reinstall with -HostPath"; return
  }
  if ($info.Family -eq 'chromium') {
    $allowed = if ($props -contains 'allowed_origins') { @($m.allowed_origins) } else { @() }
    $missing = @(foreach ($id in $ChromiumId) { if (-not ($allowed -contains "chrome-extension://$id/")) { $id } })
  } else {
    $allowed = if ($props -contains 'allowed_extensions') { @($m.allowed_extensions) } else { @() }
    $missing = @(foreach ($id in $FirefoxId) { if (-not ($allowed -contains $id)) { $id } })
  }
  if ($missing.Count -gt 0) { Bad "${b}: the manifest does not allow the extension $($missing -join ' '): reinstall" }
  else { Ok "${b}: $key -> $file -> $path" }
}

# The PATH a browser started from the desktop has: the system's and the user's, as stored.
function Find-OnDesktopPath([string[]]$programs) {
  $dirs = @([Environment]::GetEnvironmentVariable('Path', 'Machine'), [Environment]::GetEnvironmentVariable('Path', 'User')) |
    Where-Object { $_ } | ForEach-Object { $_ -split ';' } | Where-Object { $_ } |
    ForEach-Object { [Environment]::ExpandEnvironmentVariables($_.Trim('"')) }
  foreach ($d in $dirs) {
    if (-not [System.IO.Path]::IsPathRooted($d)) { continue }  # the host skips relative folders
    foreach ($p in $programs) {
      $candidate = Join-Path $d $p
      if (Test-Path -LiteralPath $candidate -PathType Leaf) { return $candidate }
    }
  }
  return $null
}

function Invoke-RoundTrip([string]$prog) {
  $tmp = Join-Path ([System.IO.Path]::GetTempPath()) ("quenlow-doctor-" + [guid]::NewGuid())
  New-Item -ItemType Directory -Path (Join-Path $tmp 'example.com') -Force | Out-Null
  New-Item -ItemType File -Path (Join-Path $tmp 'example.com\doctor.gpg') -Force | Out-Null
  try {
    $req = '{"action":"match_domain","domain":"example.com","settings":{"customStores":[{"name":"t","path":' + (Quote $tmp) + '}]}}'
    $psi = New-Object System.Diagnostics.ProcessStartInfo
    $psi.FileName = $prog
    $psi.UseShellExecute = $false
    $psi.RedirectStandardInput = $true
    $psi.RedirectStandardOutput = $true
    $psi.RedirectStandardError = $true
    $p = [System.Diagnostics.Process]::Start($psi)
    $body = [System.Text.Encoding]::UTF8.GetBytes($req)
    $length = [System.BitConverter]::GetBytes([uint32]$body.Length)  # little-endian, as Windows runs
    $p.StandardInput.BaseStream.Write($length, 0, 4)
    $p.StandardInput.BaseStream.Write($body, 0, $body.Length)
    $p.StandardInput.Close()
    $errors = $p.StandardError.ReadToEndAsync()
    $out = New-Object System.IO.MemoryStream
    $p.StandardOutput.BaseStream.CopyTo($out)
    $p.WaitForExit()
    $bytes = $out.ToArray()
    $reply = if ($bytes.Length -ge 4) { [System.Text.Encoding]::UTF8.GetString($bytes, 4, $bytes.Length - 4) } else { $errors.Result.Trim() }
    $want = '["t:example.com\\doctor"]'
    if ($reply -eq $want) { Ok "round trip through $prog" }
    else { Bad "the host $prog answered '$reply' instead of '$want'" }
  } catch {
    Bad "could not start ${prog}: $($_.Exception.Message)"
  } finally {
    Remove-Item -LiteralPath $tmp -Recurse -Force -ErrorAction SilentlyContinue
  }
}

function Invoke-Doctor {
  # GnuPG writes to its standard error; in Windows PowerShell that must not stop the script.
  $ErrorActionPreference = 'Continue'
  $selected = @(Get-Selected)
  if ($selected.Count -eq 0) { Write-Output 'note  no browser found to check (name them with -Browsers)' }
  foreach ($b in $selected) {
    if ($Table.Contains($b)) { Test-Manifest $b $Table[$b] }
  }
  $notice = Get-TestIdsNotice
  if ($notice) { Bad $notice }

  $gpg = Find-OnDesktopPath @('gpg2.exe', 'gpg.exe')
  if ($gpg) { Ok "GnuPG on the PATH a browser gets: $gpg" }
  else { Bad 'no gpg2.exe or gpg.exe in a folder of the system or user PATH: install GnuPG (Gpg4win) and sign out and in again' }

  $gpgconf = if ($gpg) { Join-Path (Split-Path $gpg -Parent) 'gpgconf.exe' } else { '' }
  if ($gpgconf -and (Test-Path -LiteralPath $gpgconf)) {
    $line = & $gpgconf --list-options gpg-agent 2>$null | Where-Object { $_ -like 'pinentry-program:*' } | Select-Object -First 1
    # The value is the tenth field, a quoted string with ":" and "%" percent-escaped.
    $fields = @(if ($line) { $line -split ':' })
    $pinentry = if ($fields.Count -ge 10) { [uri]::UnescapeDataString($fields[9].TrimStart('"')) } else { '' }
    if ($pinentry -match 'curses|tty') {
      Bad "the agent's pinentry is $pinentry, which needs a terminal a browser doesn't have: remove pinentry-program from gpg-agent.conf"
    } elseif ($pinentry) { Ok "pinentry: $pinentry" }
    else { Ok "pinentry: the agent's own (a window)" }
  }

  $store = if ($env:PASSWORD_STORE_DIR) { $env:PASSWORD_STORE_DIR } else { Join-Path $env:USERPROFILE '.password-store' }
  $gpgId = Join-Path $store '.gpg-id'
  if (-not (Test-Path -LiteralPath $store -PathType Container)) {
    Bad "no password store at ${store}: create one with 'pass init KEY-ID', or set PASSWORD_STORE_DIR"
  } elseif (-not (Test-Path -LiteralPath $gpgId -PathType Leaf)) {
    Bad "$store has no .gpg-id: run 'pass init KEY-ID'"
  } elseif (-not $gpg) {
    Bad "can't check the keys of $gpgId without GnuPG"
  } else {
    $found = $false
    foreach ($k in Get-Content -LiteralPath $gpgId) {
      if (-not $k.Trim()) { continue }
      & $gpg --batch --list-secret-keys $k.Trim() *> $null
      if ($LASTEXITCODE -eq 0) { $found = $true }
    }
    if ($found) { Ok "the store $store is encrypted to a secret key you hold" }
    else { Bad "none of the keys in $gpgId is a secret key in your keyring: entries can't be decrypted here" }
  }

  if (Test-Path -LiteralPath $exe -PathType Leaf) { Invoke-RoundTrip $exe }
  else { Bad "no host program at $exe to try: give -HostPath" }

  if ($script:problems -eq 0) { Write-Output 'Everything looks right.' }
  else { Write-Output "$($script:problems) thing(s) to fix."; exit 1 }
}

if ($Action -eq 'doctor') { Invoke-Doctor } else { Invoke-Install }
