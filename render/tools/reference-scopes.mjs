// Regenerates the conformance fixtures: the reference engine's scopes for every sample.
//
//   node render/tools/reference-scopes.mjs
//
// For each tests/conformance/samples/NAME.sample it writes tests/conformance/expected/NAME.json:
// {"scopes": [scope paths, space-separated], "lines": [[end, scope index, end, scope index, ...]]}
// where each end is a code-point offset in the line, so the C++ test can compare every character.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadReference, tokenizeLines } from './reference-engine.mjs';

const conformance = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'conformance');

// UTF-16 offset -> code-point offset within one line.
function codePointOffsets(line) {
  const map = new Array(line.length + 1);
  let points = 0;
  for (let i = 0; i < line.length; ) {
    map[i] = points;
    const step = line.codePointAt(i) > 0xffff ? 2 : 1;
    if (step === 2) map[i + 1] = points;
    i += step;
    points++;
  }
  map[line.length] = points;
  return map;
}

const reference = await loadReference();
for (const file of readdirSync(join(conformance, 'samples')).sort()) {
  const name = file.replace(/\.sample$/, '');
  if (!reference.names.includes(name)) throw new Error(`${file}: no embedded grammar named ${name}`);
  const grammar = await reference.grammar(name);
  const text = readFileSync(join(conformance, 'samples', file), 'utf8');
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const scopes = [];
  const scopeIndex = new Map();
  const tokenized = tokenizeLines(grammar, lines, reference.INITIAL).map((tokens, i) => {
    const offsets = codePointOffsets(lines[i]);
    const row = [];
    for (const token of tokens) {
      const end = offsets[Math.min(token.endIndex, lines[i].length)];
      if (row.length > 0 && end <= row[row.length - 2]) continue;
      const key = token.scopes.join(' ');
      if (!scopeIndex.has(key)) {
        scopeIndex.set(key, scopes.length);
        scopes.push(key);
      }
      row.push(end, scopeIndex.get(key));
    }
    return row;
  });
  writeFileSync(join(conformance, 'expected', `${name}.json`), JSON.stringify({ scopes, lines: tokenized }) + '\n');
  console.log(`${name}: ${lines.length} lines`);
}
