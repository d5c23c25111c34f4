# Faults each check must find, one a marked line; the unmarked lines are sound and must pass.
param([string]$Given = 'x')
$ErrorActionPreference = 'Stop'
function Join-Two([string]$a, [string]$b) { return "$a$b" }
$joined = Join-Two $Given 'y'
$wrong = Join-Two($Given, 'y')  # expect: call
Write-Output "${Given}: fine, $($joined): fine, $env:USERPROFILE fine"
Write-Output "$Given: not a variable PowerShell accepts"  # expect: colon
Write-Output $joinde  # expect: variable
Test-Path -LiteralPth $Given  # expect: parameter
Join-Two -a 1 -c 2  # expect: parameter
Get-Thing $Given  # expect: command
foreach ($item in @(1, 2)) { Write-Output $item }
$script:count = 0
$script:count++
$Given = $given + 'z'  # expect: case
# A syntax error hides what follows it, so it comes last.
if ($joined -eq 'xy' { Write-Output 'no closing parenthesis' }  # expect: syntax
