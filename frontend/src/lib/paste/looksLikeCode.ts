// Whether pasted plain text is code, to be fenced: a lenient test while smart paste is on and a
// strict one while it is off.

const CODE_WORDS = /\b(function|const|let|var|return|import|export|class|def|fn|pub|struct|enum|impl|use|if|else|for|while|match|async|await)\b/g;

const codeWords = (text: string) => text.match(CODE_WORDS)?.length ?? 0;

export function looksLikeCode(text: string): boolean {
  const lines = text.split('\n');
  if (lines.length < 2) return false;
  const indented = lines.filter((l) => /^(\s{2,}|\t)/.test(l)).length;
  if (indented > lines.length * 0.6) return true;
  if (codeWords(text) >= 2) return true;
  return (/=>|->|\{[ \t]*\r?\n/.test(text) || /;\s*$/.test(text)) && lines.length >= 3;
}

export function looksLikeCodeStrict(text: string): boolean {
  const lines = text.split('\n');
  if (lines.length < 3) return false;
  if (codeWords(text) >= 3) return true;
  if (lines.some((l) => l.startsWith('```') || l.startsWith('~~~'))) return true;
  return text.includes('=>') && /\{[\s\S]*\}/.test(text);
}
