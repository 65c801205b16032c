/** A code fence that no line of `code` can close: three backticks, or one more than its longest fence-like run. */
export function fenceFor(code: string): string {
  const runs = code.match(/^ {0,3}`{3,}/gm) ?? [];
  return '`'.repeat(Math.max(2, ...runs.map((r) => r.trimStart().length)) + 1);
}
