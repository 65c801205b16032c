// The reference TextMate engine (vscode-textmate on vscode-oniguruma) over exactly the grammars
// that our highlighter embeds. Used by the conformance tool and the highlight benchmark.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const grammarProject = join(dirname(fileURLToPath(import.meta.url)), '..', 'grammars');
const require = createRequire(join(grammarProject, 'package.json'));
const oniguruma = require('vscode-oniguruma');
const textmate = require('vscode-textmate');

export async function loadReference() {
  const wasm = readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const selection = JSON.parse(readFileSync(join(grammarProject, 'selection.json'), 'utf8'));
  const names = [...Object.keys(selection.languages), ...selection.helpers];
  const grammarDir = join(grammarProject, 'node_modules', 'tm-grammars', 'grammars');
  const raws = new Map();
  for (const name of names) {
    const raw = JSON.parse(readFileSync(join(grammarDir, `${name}.json`), 'utf8'));
    raws.set(raw.scopeName, { name, raw });
  }
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) => raws.get(scopeName)?.raw ?? null,
  });
  const byName = new Map([...raws.values()].map(({ name, raw }) => [name, raw.scopeName]));
  return {
    names: [...byName.keys()],
    grammar: (name) => registry.loadGrammar(byName.get(name)),
    INITIAL: textmate.INITIAL,
  };
}

// Tokenizes text line by line, carrying the rule stack, as one code block.
export function tokenizeLines(grammar, lines, INITIAL) {
  let stack = INITIAL;
  return lines.map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    return result.tokens;
  });
}
