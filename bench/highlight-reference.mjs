// The reference engine's side of bench/highlight: vscode-textmate under node on the same inputs.
//
//   node highlight-reference.mjs warm NAME=FILE...   lines/s per input, warm, one JSON object
//   node highlight-reference.mjs cold NAME FILE      ms to the first block from a cold start
const start = performance.now();
const { loadReference, tokenizeLines } = await import('../render/tools/reference-engine.mjs');
const { readFileSync } = await import('node:fs');

const linesOf = (file) => {
  const lines = readFileSync(file, 'utf8').split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
};

const [mode, ...args] = process.argv.slice(2);
const reference = await loadReference();
if (mode === 'cold') {
  const [name, file] = args;
  const grammar = await reference.grammar(name);
  tokenizeLines(grammar, linesOf(file), reference.INITIAL);
  console.log(JSON.stringify({ ms: performance.now() - start }));
} else {
  const result = {};
  for (const arg of args) {
    const [name, file] = arg.split('=');
    const lines = linesOf(file);
    const grammar = await reference.grammar(name);
    tokenizeLines(grammar, lines, reference.INITIAL);  // warm up: compile every scanner once
    let iterations = 0;
    const begin = performance.now();
    do {
      tokenizeLines(grammar, lines, reference.INITIAL);
      iterations++;
    } while (performance.now() - begin < 1000);
    result[name] = (lines.length * iterations * 1000) / (performance.now() - begin);
  }
  console.log(JSON.stringify(result));
}
