// Static checks of PowerShell scripts, for a machine without PowerShell: the script parses;
// every command is a function of the script or a cmdlet we know, given only parameters it has;
// every variable read is set somewhere (or is one of PowerShell's own), and always spelled with
// the same letter case (PowerShell ignores case: "$Dir" and "$dir" are one variable); no "$name:" inside a
// string (PowerShell reads that as a drive-qualified name and refuses the script); no
// "Function(a, b)" call (that passes one array).
//   node check.cjs SCRIPT...          reports each finding as file:line: text, exits 1 on any
//   node check.cjs --expect SCRIPT... each line marked "# expect: KIND" must give a finding of
//                                     that kind, and no other line any
'use strict';
const fs = require('fs');
const { Parser, Language } = require('web-tree-sitter');

const common = ['ErrorAction', 'WarningAction', 'InformationAction', 'ErrorVariable', 'WarningVariable',
  'OutVariable', 'OutBuffer', 'PipelineVariable', 'Verbose', 'Debug'];
const cmdlets = {
  'ConvertFrom-Json': ['InputObject', 'AsHashtable', 'Depth', 'NoEnumerate'],
  'ForEach-Object': ['Process', 'Begin', 'End', 'MemberName', 'ArgumentList', 'InputObject'],
  'Get-Content': ['Path', 'LiteralPath', 'Raw', 'Encoding', 'TotalCount', 'Tail', 'ReadCount', 'Delimiter'],
  'Get-Item': ['Path', 'LiteralPath', 'Force'],
  'Join-Path': ['Path', 'ChildPath', 'Resolve'],
  'New-Item': ['Path', 'Name', 'ItemType', 'Value', 'Force'],
  'New-Object': ['TypeName', 'ArgumentList', 'ComObject', 'Property'],
  'Out-Null': ['InputObject'],
  'Remove-Item': ['Path', 'LiteralPath', 'Recurse', 'Force', 'Filter', 'Include', 'Exclude'],
  'Select-Object': ['First', 'Last', 'Skip', 'Property', 'ExpandProperty', 'Unique', 'Index'],
  'Set-ItemProperty': ['Path', 'LiteralPath', 'Name', 'Value', 'Type', 'Force', 'PassThru'],
  'Set-StrictMode': ['Version', 'Off'],
  'Split-Path': ['Path', 'LiteralPath', 'Parent', 'Leaf', 'Qualifier', 'NoQualifier', 'IsAbsolute'],
  'Test-Path': ['Path', 'LiteralPath', 'PathType', 'IsValid', 'Filter', 'Include', 'Exclude'],
  'Where-Object': ['FilterScript', 'InputObject', 'Property', 'Value'],
  'Write-Output': ['InputObject', 'NoEnumerate'],
};
const automatic = ['_', 'psitem', 'true', 'false', 'null', 'psscriptroot', 'pscommandpath', 'matches',
  'executioncontext', 'lastexitcode', 'erroractionpreference', 'args', 'input', 'pwd', 'home', 'this'];

function* nodes(n) {
  yield n;
  for (const c of n.namedChildren) yield* nodes(c);
}
const lower = s => s.toLowerCase();
// "$x", "${x}", "$script:x", "@x" (splatting) -> "x"; "$env:X" and other drive-qualified names -> null
function variableName(text) {
  let t = text.replace(/^[$@]\{?/, '').replace(/\}$/, '');
  const m = /^(script|local|global|private):(.*)$/i.exec(t);
  if (m) t = m[2];
  else if (t.includes(':')) return null;
  return lower(t);
}

function check(parser, file) {
  const src = fs.readFileSync(file, 'utf8');
  const root = parser.parse(src).rootNode;
  const findings = [];
  const report = (node, kind, text) => findings.push({ line: node.startPosition.row + 1, kind, text });

  for (const n of nodes(root)) {
    if (n.isError || n.isMissing) report(n, 'syntax', `syntax error near ${JSON.stringify(n.text.slice(0, 40))}`);
  }
  const functions = new Map();  // lower-case name -> lower-case parameter names
  const assigned = new Set(automatic);
  for (const n of nodes(root)) {
    if (n.type === 'function_statement') {
      const name = n.namedChildren.find(c => c.type === 'function_name').text;
      const params = [];
      const collect = m => {
        for (const c of m.namedChildren) {
          if (c.type === 'function_statement') continue;  // a nested function has its own
          if (c.type === 'script_parameter') {
            const v = c.namedChildren.find(d => d.type === 'variable');
            if (v) params.push(variableName(v.text));
          }
          collect(c);
        }
      };
      collect(n);
      functions.set(lower(name), params);
    }
    const setter = n.type === 'left_assignment_expression' ? n
      : n.type === 'script_parameter' ? n
      : n.type === 'foreach_statement' ? n.namedChildren[0] : null;
    if (setter) {
      const v = setter.type === 'variable' ? setter : [...nodes(setter)].find(c => c.type === 'variable');
      if (v && variableName(v.text)) assigned.add(variableName(v.text));
    }
  }

  const spellings = new Map();  // lower-case name -> the first spelling met
  for (const n of nodes(root)) {
    if (n.type === 'variable') {
      const name = variableName(n.text);
      if (name !== null && !automatic.includes(name)) {
        const spelled = n.text.replace(/^[$@]\{?/, '').replace(/\}$/, '').replace(/^(script|local|global|private):/i, '');
        if (!spellings.has(name)) spellings.set(name, spelled);
        else if (spellings.get(name) !== spelled) {
          report(n, 'case', `${n.text} is $${spellings.get(name)} spelled another way: the same variable`);
        }
      }
      if (name !== null && !assigned.has(name)) report(n, 'variable', `${n.text} is read but never set`);
      if (n.parent.type === 'expandable_string_literal' && !n.text.startsWith('${') && src[n.endIndex] === ':' &&
          /[\w?]/.test(src[n.endIndex + 1] ?? '') === false) {
        report(n, 'colon', `"${n.text}:" in a string: write "\${${n.text.slice(1)}}:"`);
      }
    }
    if (n.type !== 'command') continue;
    const nameNode = n.namedChildren.find(c => c.type === 'command_name');
    if (!nameNode) continue;  // "& $program ...": a program of the system, not checked
    const name = nameNode.text;
    const elements = n.namedChildren.find(c => c.type === 'command_elements');
    const params = elements ? elements.namedChildren.filter(c => c.type === 'command_parameter') : [];
    let allowed;
    if (functions.has(lower(name))) {
      allowed = functions.get(lower(name));
      if (elements && src[nameNode.endIndex] === '(' && /,/.test(elements.text)) {
        report(n, 'call', `${name}(...) passes one array: call it as "${name} a b"`);
      }
    } else if (Object.keys(cmdlets).some(k => lower(k) === lower(name))) {
      allowed = cmdlets[Object.keys(cmdlets).find(k => lower(k) === lower(name))].map(lower);
    } else {
      report(nameNode, 'command', `unknown command ${name}`);
      continue;
    }
    for (const p of params) {
      const pn = lower(p.text.replace(/^-/, '').replace(/:$/, ''));
      if (!allowed.includes(pn) && !common.map(lower).includes(pn)) report(p, 'parameter', `${name} has no parameter ${p.text}`);
    }
  }
  return { src, findings };
}

(async () => {
  const args = process.argv.slice(2);
  const expect = args[0] === '--expect';
  const files = expect ? args.slice(1) : args;
  await Parser.init();
  const parser = new Parser();
  parser.setLanguage(await Language.load(require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm')));
  let failed = 0;
  for (const file of files) {
    const { src, findings } = check(parser, file);
    if (!expect) {
      for (const f of findings) console.log(`${file}:${f.line}: ${f.text}`);
      failed += findings.length;
      continue;
    }
    const wanted = new Map();
    src.split('\n').forEach((l, i) => { const m = /# expect: (\w+)/.exec(l); if (m) wanted.set(i + 1, m[1]); });
    for (const [line, kind] of wanted) {
      if (!findings.some(f => f.line === line && f.kind === kind)) { console.log(`${file}:${line}: no ${kind} finding`); failed++; }
    }
    for (const f of findings) {
      if (wanted.get(f.line) !== f.kind) { console.log(`${file}:${f.line}: unexpected: ${f.text}`); failed++; }
    }
  }
  process.exit(failed ? 1 : 0);
})();
